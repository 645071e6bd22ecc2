// SysTick, the Cortex-M4's 24-bit system timer, as the TM4C1294NCPDT wires
// it: STCTRL, STRELOAD and STCURRENT at 0xE000E010-0xE000E01B, inside the
// System Control Space (the NVIC passes those offsets here).
//
// Interrupt: exception 15 (SysTick), pended when the counter goes from 1 to
// 0 with STCTRL.INTEN set; its priority is SHPR3's top byte, in the NVIC.
// Clock: the system clock (STCTRL.CLK_SRC 1, the reset value) or PIOSC/4,
// 4 MHz (CLK_SRC 0).
//
// While enabled the counter decrements at each tick of its clock; from 0 the
// next tick reloads it from STRELOAD, so the period is STRELOAD+1 ticks, and
// STRELOAD 0 stops it at 0. Going from 1 to 0 sets STCTRL.COUNT, which a read
// of STCTRL clears; any write to STCURRENT clears the counter and COUNT.
//
// Time: the counter is not stepped. Its value is worked out from the tick at
// which it last had a known value, so a read of STCURRENT is exact at the
// reading instruction's cycle; each 1-to-0 transition is a scheduler event
// (it sets COUNT and pends the exception). On the system clock a tick is a
// processor cycle, counted across clock switches; the event is placed again
// when the frequency changes. STCURRENT changes with time, so a loop polling
// it is never skipped; STCTRL read while COUNT is clear changes nothing and
// only an event or a write changes it, so a loop waiting for COUNT is.
//
// Caveat: STCAL (0xE000E01C) is not modelled (reported, reads 0).
#pragma once

#include <cstdint>
#include <functional>

#include "core/clock.h"
#include "core/peripheral.h"
#include "core/scheduler.h"

namespace tm4c {

class SysTick : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0xE000E010;

  // Register offsets from kBase.
  static constexpr uint32_t STCTRL = 0x0;     // control and status
  static constexpr uint32_t STRELOAD = 0x4;   // reload value
  static constexpr uint32_t STCURRENT = 0x8;  // current value

  // STCTRL bits.
  static constexpr uint32_t STCTRL_ENABLE = 1u << 0;   // counter enable
  static constexpr uint32_t STCTRL_INTEN = 1u << 1;    // interrupt enable
  static constexpr uint32_t STCTRL_CLK_SRC = 1u << 2;  // 1: system clock, 0: PIOSC/4
  static constexpr uint32_t STCTRL_COUNT = 1u << 16;   // counted to 0 since last read
  static constexpr uint32_t kStctrlResetValue = STCTRL_CLK_SRC;
  static constexpr uint32_t kCounterMask = 0x00FFFFFF;  // 24 bits

  static constexpr Picos kPioscQuarterTick = 250 * kPicosPerNs;  // PIOSC (16 MHz) / 4

  SysTick(SystemClock& clock, Scheduler& scheduler, GuestErrors& errors);

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;
  bool readIsPure(uint32_t offset) const override;

  // The system clock changed frequency: a pending transition is placed anew.
  void clockChanged();

  // Pends exception 15 (the NVIC's setPending).
  std::function<void()> onInterrupt;

 private:
  bool enabled() const { return ctrl_ & STCTRL_ENABLE; }
  bool onSystemClock() const { return ctrl_ & STCTRL_CLK_SRC; }
  // Ticks of the selected clock up to now: processor cycles, or quarters of
  // a PIOSC period since power-up.
  uint64_t tickNow() const;
  Picos timeOfTick(uint64_t tick) const;
  uint32_t valueAt(uint64_t tick) const;
  // The first 1-to-0 transition after `tick`, or UINT64_MAX when none comes.
  uint64_t nextZeroAfter(uint64_t tick) const;
  // Folds the transitions up to `tick` into COUNT and restarts the count
  // from the counter's value there.
  void settle(uint64_t tick);
  void schedule();
  void reachedZero(uint64_t tick);

  SystemClock& clock_;
  Scheduler& scheduler_;
  uint32_t ctrl_ = kStctrlResetValue;
  uint32_t reload_ = 0;
  // The counter held `anchorValue_` at tick `anchorTick_` (while disabled,
  // it holds that value).
  uint64_t anchorTick_ = 0;
  uint32_t anchorValue_ = 0;
  bool count_ = false;
  uint64_t settledTo_ = 0;  // transitions at or before this tick are in count_
  Scheduler::Id event_ = 0;
  uint64_t eventTick_ = 0;
};

}  // namespace tm4c
