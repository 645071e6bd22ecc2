#include "periph/watchdog.h"

#include <algorithm>
#include <utility>

namespace tm4c {

using namespace wdt;

namespace {

constexpr uint32_t kCtlWritable = CTL_INTEN | CTL_RESEN | CTL_INTTYPE;
constexpr Picos kPioscPeriod = kPicosPerS / Watchdog::kPioscHz;

const char* registerName(uint32_t offset) {
  switch (offset) {
    case LOAD: return "LOAD";
    case VALUE: return "VALUE";
    case CTL: return "CTL";
    case ICR: return "ICR";
    case RIS: return "RIS";
    case MIS: return "MIS";
    case TEST: return "TEST";
    case LOCK: return "LOCK";
    default: return "an unknown register";
  }
}

}  // namespace

Watchdog::Watchdog(std::string name, uint32_t base, Clock source, const SystemClock& clock, Scheduler& scheduler,
                   GuestErrors& errors)
    : Peripheral(std::move(name), base, kSize, errors), source_(source), clock_(clock), scheduler_(scheduler) {
  Watchdog::reset();
}

Watchdog::~Watchdog() {
  scheduler_.cancel(event_);
  scheduler_.cancel(writeEvent_);
}

void Watchdog::reset() {
  scheduler_.cancel(std::exchange(event_, 0));
  scheduler_.cancel(std::exchange(writeEvent_, 0));
  writing_ = false;
  load_ = 0xFFFFFFFF;
  frozen_ = 0xFFFFFFFF;
  loadTick_ = 0;
  ctl_ = 0;
  ris_ = 0;
  test_ = 0;
  locked_ = false;
  updateIrq();
}

// --- The count --------------------------------------------------------------

uint64_t Watchdog::tickNow() const {
  const Picos now = scheduler_.now();
  if (source_ == Clock::System) return clock_.cycleAt(now);
  return (now + kPioscPeriod - 1) / kPioscPeriod;
}

Picos Watchdog::timeOfTick(uint64_t tick) const {
  return source_ == Clock::System ? clock_.timeOfCycle(tick) : tick * kPioscPeriod;
}

uint32_t Watchdog::countNow() const {
  if (!running()) return frozen_;
  const uint64_t tick = tickNow();
  if (tick < loadTick_) return 0;  // the time-out's own clock: reloading on the next
  return static_cast<uint32_t>(load_ - std::min<uint64_t>(tick - loadTick_, load_));
}

void Watchdog::load() {
  loadTick_ = tickNow();
  frozen_ = load_;
  schedule();
}

void Watchdog::schedule() {
  scheduler_.cancel(std::exchange(event_, 0));
  if (!running()) return;
  eventTick_ = loadTick_ + load_;
  event_ = scheduler_.at(timeOfTick(eventTick_), [this] { timeOut(); });
}

void Watchdog::timeOut() {
  event_ = 0;
  if ((ris_ & RIS_WDTRIS) && (ctl_ & CTL_RESEN)) {
    if (onReset) onReset();
  }
  ris_ |= RIS_WDTRIS;
  loadTick_ = eventTick_ + 1;
  schedule();
  updateIrq();
}

void Watchdog::clockChanged() {
  if (source_ != Clock::System || !event_) return;
  scheduler_.cancel(event_);
  event_ = scheduler_.at(timeOfTick(eventTick_), [this] { timeOut(); });
}

// --- Registers --------------------------------------------------------------

std::optional<uint32_t> Watchdog::registerValue(uint32_t offset) const {
  switch (offset) {
    case LOAD: return load_;
    case VALUE: return countNow();
    case CTL: return ctl_ | (synchronised() && !writing_ ? CTL_WRC : 0);
    case ICR: return 0;
    case RIS: return ris_;
    case MIS: return (ctl_ & CTL_INTEN) ? ris_ : 0;
    case TEST: return test_;
    case LOCK: return locked_ ? LOCK_LOCKED : 0;
    default: return std::nullopt;
  }
}

uint32_t Watchdog::read(uint32_t offset) {
  const auto value = registerValue(offset);
  if (!value) {
    guestError("read of unknown register at offset " + hex(offset));
    return 0;
  }
  if (offset == ICR) guestError("read of ICR, which is write-only; reads 0");
  if (writing_ && offset != CTL)
    guestError(std::string("read of ") + registerName(offset) +
               " before CTL.WRC showed the last write complete; poll WRC between a write and the next access");
  return *value;
}

uint32_t Watchdog::peek(uint32_t offset) const { return registerValue(offset).value_or(0); }

bool Watchdog::readIsPure(uint32_t offset) const {
  return offset != VALUE && offset != ICR && registerValue(offset).has_value();
}

void Watchdog::write(uint32_t offset, uint32_t value) {
  if (locked_ && offset != LOCK && offset != TEST && registerValue(offset)) {
    guestError(std::string("write of ") + hex(value) + " to " + registerName(offset) +
               " while LOCK is locked: ignored, as on the chip; write 0x1ACCE551 to LOCK first");
    return;
  }
  if (writing_)
    guestError(std::string("write of ") + hex(value) + " to " + registerName(offset) +
               " before CTL.WRC showed the last write complete; poll WRC between writes");
  switch (offset) {
    case LOAD:
      load_ = value;
      load();
      break;
    case CTL: {
      const bool wasRunning = running();
      const uint32_t frozen = countNow();
      // INTEN stays set until reset.
      ctl_ = (ctl_ & CTL_INTEN) | (value & kCtlWritable);
      if (running() && !wasRunning) load();
      else if (!running() && wasRunning) frozen_ = frozen, schedule();
      break;
    }
    case ICR:
      ris_ = 0;
      load();
      break;
    case TEST: test_ = value & TEST_STALL; break;
    case LOCK: locked_ = value != LOCK_UNLOCK; break;
    case VALUE:
    case RIS:
    case MIS:
      guestError(std::string("write of ") + hex(value) + " to read-only " + registerName(offset));
      return;
    default:
      guestError("write of " + hex(value) + " to unknown register at offset " + hex(offset));
      return;
  }
  startWrite(offset);
  updateIrq();
}

// Watchdog 1: the write crosses into the PIOSC domain.
void Watchdog::startWrite(uint32_t offset) {
  if (!synchronised() || offset == LOCK) return;
  scheduler_.cancel(writeEvent_);
  writing_ = true;
  writeEvent_ = scheduler_.at(timeOfTick(tickNow() + kWriteCompletionClocks), [this] {
    writeEvent_ = 0;
    writing_ = false;
  });
}

bool Watchdog::irq() const { return (ctl_ & CTL_INTEN) && (ris_ & RIS_WDTRIS) && !(ctl_ & CTL_INTTYPE); }

void Watchdog::updateIrq() {
  // With INTTYPE the time-out goes to the NMI, once per rising MIS.
  const bool masked = (ctl_ & CTL_INTEN) && (ris_ & RIS_WDTRIS);
  if (masked && !misLevel_ && (ctl_ & CTL_INTTYPE) && onNmi) onNmi();
  misLevel_ = masked;
  const bool level = irq();
  if (level == irqLevel_) return;
  irqLevel_ = level;
  if (onIrqChange) onIrqChange(level);
}

std::vector<Peripheral::RegisterName> Watchdog::registerNames() const {
  using namespace wdt;
  return {{"LOAD", LOAD}, {"VALUE", VALUE}, {"CTL", CTL}, {"ICR", ICR},
          {"RIS", RIS},   {"MIS", MIS},     {"TEST", TEST}, {"LOCK", LOCK}};
}

}  // namespace tm4c
