#include "systick.h"

#include <algorithm>

namespace tm4c {

SysTick::SysTick(SystemClock& clock, Scheduler& scheduler, GuestErrors& errors)
    : Peripheral("SysTick", kBase, 0xC, errors), clock_(clock), scheduler_(scheduler) {
  reset();
}

void SysTick::reset() {
  scheduler_.cancel(event_);
  event_ = 0;
  ctrl_ = kStctrlResetValue;
  reload_ = 0;
  anchorValue_ = 0;
  count_ = false;
  anchorTick_ = settledTo_ = tickNow();
}

uint64_t SysTick::tickNow() const {
  const Picos now = scheduler_.now();
  return onSystemClock() ? clock_.cycleAt(now) : now / kPioscQuarterTick;
}

Picos SysTick::timeOfTick(uint64_t tick) const {
  return onSystemClock() ? clock_.timeOfCycle(tick) : tick * kPioscQuarterTick;
}

uint32_t SysTick::valueAt(uint64_t tick) const {
  if (!enabled() || tick <= anchorTick_) return anchorValue_;
  const uint64_t elapsed = tick - anchorTick_;
  if (elapsed <= anchorValue_) return anchorValue_ - static_cast<uint32_t>(elapsed);
  if (reload_ == 0) return 0;
  const uint64_t sinceReload = elapsed - anchorValue_ - 1;
  return reload_ - static_cast<uint32_t>(sinceReload % (uint64_t(reload_) + 1));
}

uint64_t SysTick::nextZeroAfter(uint64_t tick) const {
  if (!enabled()) return UINT64_MAX;
  const uint64_t zero = anchorTick_ + anchorValue_;  // the counter reaches 0 here first
  const uint64_t period = uint64_t(reload_) + 1;
  const uint64_t first = anchorValue_ > 0 ? zero : reload_ > 0 ? zero + period : UINT64_MAX;
  if (tick < first) return first;
  if (reload_ == 0) return UINT64_MAX;
  return zero + ((tick - zero) / period + 1) * period;
}

void SysTick::settle(uint64_t tick) {
  tick = std::max(tick, settledTo_);
  if (event_ && eventTick_ <= tick) {
    // The transition's event is due but not yet run (it runs at the end of
    // the processor's block): it happens here, before the write changes
    // what comes next.
    scheduler_.cancel(event_);
    event_ = 0;
    if (ctrl_ & STCTRL_INTEN) onInterrupt();
  }
  if (nextZeroAfter(settledTo_) <= tick) count_ = true;
  anchorValue_ = valueAt(tick);
  anchorTick_ = settledTo_ = tick;
}

void SysTick::schedule() {
  scheduler_.cancel(event_);
  event_ = 0;
  const uint64_t tick = nextZeroAfter(anchorTick_);
  if (tick == UINT64_MAX) return;
  eventTick_ = tick;
  event_ = scheduler_.at(timeOfTick(tick), [this, tick] { reachedZero(tick); });
}

void SysTick::reachedZero(uint64_t tick) {
  event_ = 0;
  if (tick > settledTo_) count_ = true;  // else a read at or after it saw it
  if (ctrl_ & STCTRL_INTEN) onInterrupt();
  const uint64_t next = nextZeroAfter(tick);
  if (next == UINT64_MAX) return;
  eventTick_ = next;
  event_ = scheduler_.at(timeOfTick(next), [this, next] { reachedZero(next); });
}

void SysTick::clockChanged() {
  if (event_ && onSystemClock()) schedule();
}

uint32_t SysTick::peek(uint32_t offset) const {
  const uint64_t now = tickNow();
  switch (offset) {
    case STCTRL: {
      const bool counted = count_ || nextZeroAfter(settledTo_) <= now;
      return ctrl_ | (counted ? STCTRL_COUNT : 0);
    }
    case STRELOAD: return reload_;
    case STCURRENT: return valueAt(now);
    default: return 0;
  }
}

uint32_t SysTick::read(uint32_t offset) {
  const uint32_t value = peek(offset);
  if (offset == STCTRL) {
    count_ = false;
    settledTo_ = std::max(settledTo_, tickNow());
  }
  return value;
}

bool SysTick::readIsPure(uint32_t offset) const {
  switch (offset) {
    case STCTRL: return !(peek(STCTRL) & STCTRL_COUNT);  // a read that clears nothing
    case STRELOAD: return true;
    default: return false;  // STCURRENT changes with every tick
  }
}

void SysTick::write(uint32_t offset, uint32_t value) {
  settle(tickNow());
  switch (offset) {
    case STCTRL: {
      const uint32_t next = value & (STCTRL_ENABLE | STCTRL_INTEN | STCTRL_CLK_SRC);
      const bool sourceChanged = (next ^ ctrl_) & STCTRL_CLK_SRC;
      ctrl_ = next;
      // The count goes on from the same value in ticks of the new source.
      if (sourceChanged) anchorTick_ = settledTo_ = tickNow();
      break;
    }
    case STRELOAD: reload_ = value & kCounterMask; break;
    case STCURRENT:
      anchorValue_ = 0;
      count_ = false;
      break;
    default: guestError("write of " + hex(value) + " to offset " + hex(offset) + ": no such register"); return;
  }
  schedule();
}

}  // namespace tm4c
