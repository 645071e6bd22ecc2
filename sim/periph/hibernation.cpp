#include "periph/hibernation.h"

#include <utility>

namespace tm4c {

using namespace hib;

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kSubSeconds = Hibernation::kOscillatorHz;  // sub-second counts a second
constexpr uint32_t kCtlNotModelled = CTL_HIBREQ | CTL_RTCWEN | CTL_PINWEN | CTL_BATWKEN | CTL_BATCHK;

const char* registerName(uint32_t offset) {
  switch (offset) {
    case RTCC: return "HIBRTCC";
    case RTCM0: return "HIBRTCM0";
    case RTCLD: return "HIBRTCLD";
    case CTL: return "HIBCTL";
    case IM: return "HIBIM";
    case RIS: return "HIBRIS";
    case MIS: return "HIBMIS";
    case IC: return "HIBIC";
    case RTCT: return "HIBRTCT";
    case RTCSS: return "HIBRTCSS";
    case IO: return "HIBIO";
    default: return offset >= DATA && offset < DATA + 4 * DATA_WORDS ? "HIBDATA" : "an unknown register";
  }
}

}  // namespace

Hibernation::Hibernation(Scheduler& scheduler, GuestErrors& errors)
    : Peripheral("HIB", kBase, kSize, errors), scheduler_(scheduler) {}

Hibernation::~Hibernation() {
  scheduler_.cancel(oscillatorEvent_);
  scheduler_.cancel(matchEvent_);
  scheduler_.cancel(writeEvent_);
}

void Hibernation::reset() {
  irqLevel_ = false;
  updateIrq();
}

// --- The oscillator's clock and the RTC ------------------------------------------

Picos Hibernation::timeOfClock(uint64_t n) {
  return static_cast<Picos>((u128(n) * kPicosPerS + kOscillatorHz - 1) / kOscillatorHz);
}

uint64_t Hibernation::clockAtOrBeforeNow() const {
  return static_cast<uint64_t>(u128(scheduler_.now()) * kOscillatorHz / kPicosPerS);
}

uint64_t Hibernation::rtcNow() const { return counting() ? rtcBase_ + (clockAtOrBeforeNow() - baseClock_) : rtcBase_; }

// The RTC takes `value` at the current clock (and counts on from it).
void Hibernation::setRtc(uint64_t value) {
  rtcBase_ = value;
  baseClock_ = clockAtOrBeforeNow();
  scheduleMatch();
}

void Hibernation::scheduleMatch() {
  scheduler_.cancel(std::exchange(matchEvent_, 0));
  if (!counting()) return;
  const uint64_t target = uint64_t(rtcm0_) * kSubSeconds + rtcssm_;
  const uint64_t now = rtcNow();
  if (target <= now) return;  // passed: the match comes again only after a load
  const uint64_t clock = baseClock_ + (target - rtcBase_);
  matchEvent_ = scheduler_.at(timeOfClock(clock), [this] {
    matchEvent_ = 0;
    ris_ |= INT_RTCALT0;
    updateIrq();
  });
}

// --- Registers -------------------------------------------------------------------

std::optional<uint32_t> Hibernation::registerValue(uint32_t offset) const {
  if (offset >= DATA && offset < DATA + 4 * DATA_WORDS && offset % 4 == 0) return data_[(offset - DATA) / 4];
  const uint64_t rtc = rtcNow();
  switch (offset) {
    case RTCC: return static_cast<uint32_t>(rtc / kSubSeconds);
    case RTCM0: return rtcm0_;
    case RTCLD: return 0;
    case CTL: return ctl_ | (writing_ ? 0 : CTL_WRC);
    case IM: return im_;
    case RIS: return ris_;
    case MIS: return ris_ & im_;
    case IC: return 0;
    case RTCT: return rtct_;
    case RTCSS: return (rtcssm_ << RTCSS_RTCSSM_S) | static_cast<uint32_t>(rtc % kSubSeconds);
    case IO: return io_;
    default: return std::nullopt;
  }
}

uint32_t Hibernation::read(uint32_t offset) {
  const auto value = registerValue(offset);
  if (!value) {
    guestError("read of unknown register at offset " + hex(offset) +
               " (the calendar, tamper and identification registers are not modelled)");
    return 0;
  }
  return *value;
}

uint32_t Hibernation::peek(uint32_t offset) const { return registerValue(offset).value_or(0); }

bool Hibernation::readIsPure(uint32_t offset) const {
  return offset != RTCC && offset != RTCSS && registerValue(offset).has_value();
}

std::vector<Peripheral::RegisterName> Hibernation::registerNames() const {
  std::vector<RegisterName> names{{"RTCC", RTCC}, {"RTCM0", RTCM0}, {"RTCLD", RTCLD}, {"CTL", CTL},
                                  {"IM", IM},     {"RIS", RIS},     {"MIS", MIS},     {"IC", IC},
                                  {"RTCT", RTCT}, {"RTCSS", RTCSS}, {"IO", IO}};
  static const char* const kData[DATA_WORDS] = {"DATA0", "DATA1", "DATA2",  "DATA3",  "DATA4",  "DATA5",
                                                "DATA6", "DATA7", "DATA8",  "DATA9",  "DATA10", "DATA11",
                                                "DATA12", "DATA13", "DATA14", "DATA15"};
  for (unsigned i = 0; i < DATA_WORDS; ++i) names.push_back({kData[i], DATA + 4 * i});
  return names;
}

void Hibernation::write(uint32_t offset, uint32_t value) {
  const auto known = registerValue(offset);
  if (!known) {
    guestError("write of " + hex(value) + " to unknown register at offset " + hex(offset) +
               " (the calendar, tamper and identification registers are not modelled)");
    return;
  }
  if (writing_)
    guestError(std::string("write of ") + hex(value) + " to " + registerName(offset) +
               " before HIBCTL.WRC showed the last write complete; poll WRC between writes");
  if (offset >= DATA && offset < DATA + 4 * DATA_WORDS) {
    data_[(offset - DATA) / 4] = value;
    startWrite();
    return;
  }
  switch (offset) {
    case RTCC:
    case RIS:
    case MIS:
      guestError(std::string("write of ") + hex(value) + " to read-only " + registerName(offset));
      return;
    case RTCM0:
      rtcm0_ = value;
      scheduleMatch();
      break;
    case RTCLD: setRtc(uint64_t(value) * kSubSeconds); break;
    case CTL: {
      const uint64_t rtc = rtcNow();
      const uint32_t before = ctl_;
      ctl_ = value & CTL_WRITABLE;
      if (ctl_ & kCtlNotModelled)
        guestError("HIBCTL " + hex(value) +
                   ": hibernation (HIBREQ), wake sources (RTCWEN, PINWEN, BATWKEN) and the battery check (BATCHK) "
                   "are not modelled; the processor runs on");
      if ((ctl_ & CTL_CLK32EN) && !(before & CTL_CLK32EN) && !oscillatorRunning_ && !oscillatorEvent_) {
        scheduler_.cancel(std::exchange(writeEvent_, 0));
        oscillatorEvent_ = scheduler_.after(kOscillatorStartup, [this] {
          oscillatorEvent_ = 0;
          oscillatorRunning_ = true;
          baseClock_ = clockAtOrBeforeNow();
          scheduleMatch();
          if (writing_) completeWriteAt(baseClock_ + kWriteCompletionClocks);
        });
      } else if (!(ctl_ & CTL_CLK32EN)) {
        scheduler_.cancel(std::exchange(oscillatorEvent_, 0));
        oscillatorRunning_ = false;
      }
      setRtc(rtc);  // counting from here, or held
      break;
    }
    case IM:
      im_ = value & INT_ALL;
      if (im_ & ~(INT_RTCALT0 | INT_WC))
        guestError("HIBIM " + hex(value) + ": only RTCALT0 and WC interrupts are modelled; the others never come");
      break;
    case IC: ris_ &= ~value; break;
    case RTCT:
      rtct_ = value & 0xFFFF;
      if (rtct_ != RTCT_RESET)
        guestError("HIBRTCT " + hex(value) + ": the RTC trim is not modelled; every second is 32768 clocks");
      break;
    case RTCSS:
      rtcssm_ = (value & RTCSS_RTCSSM_M) >> RTCSS_RTCSSM_S;
      scheduleMatch();
      break;
    case IO:
      io_ = value;
      if (value) guestError("HIBIO " + hex(value) + ": the wake pin's configuration is not modelled");
      break;
    default: break;
  }
  startWrite();
  updateIrq();
}

// The write crosses into the oscillator's domain: it completes on the
// oscillator's clock, so while the oscillator starts, only once it runs.
void Hibernation::startWrite() {
  scheduler_.cancel(std::exchange(writeEvent_, 0));
  writing_ = true;
  if (oscillatorEvent_) return;  // completed when the oscillator runs
  completeWriteAt(clockAtOrBeforeNow() + kWriteCompletionClocks);
}

void Hibernation::completeWriteAt(uint64_t clock) {
  writeEvent_ = scheduler_.at(timeOfClock(clock), [this] {
    writeEvent_ = 0;
    writing_ = false;
    ris_ |= INT_WC;
    updateIrq();
  });
}

void Hibernation::updateIrq() {
  const bool level = irq();
  if (level == irqLevel_) return;
  irqLevel_ = level;
  if (onIrqChange) onIrqChange(level);
}

}  // namespace tm4c
