#include "periph/sysctl.h"

#include <string>

namespace tm4c {

using namespace sysctl;

namespace {

// Modules present on the TM4C1294NCPDT, as PPGPIO and PPUART report them:
// fifteen GPIO ports (A to H, J to N, P, Q), eight UARTs (PPUART) and eight
// 16/32-bit timers (PPTIMER).
constexpr uint32_t kGpioPortsPresent = 0x7FFF;
constexpr uint32_t kUartsPresent = 0xFF;
constexpr uint32_t kTimersPresent = 0xFF;
constexpr uint32_t kWatchdogsPresent = 0x3;
constexpr unsigned kWatchdogs = 2;
// GPIOHBCTL: ports A-H and J (bits 0-8) choose their aperture; K-Q (bits
// 9-14) are on the AHB alone and read 1.
constexpr uint32_t kGpioHbctlSelectable = 0x1FF, kGpioHbctlAhbOnly = 0x7E00;
constexpr uint32_t kAdcsPresent = 0x3;
constexpr unsigned kAdcs = 2;
constexpr unsigned kGpioPorts = 15;
constexpr unsigned kUarts = 8;
constexpr unsigned kTimers = 8;

// The main oscillator's high range serves crystals of this frequency and up.
constexpr uint32_t kHighRangeCrystalHz = 10'000'000;

// The datasheet's table of flash and EEPROM timing by system clock: wait
// states, bank clock edge and bank clock high time, the same for both
// memories. Each row serves every clock up to its maxHz.
struct MemoryTiming {
  uint32_t maxHz;
  uint32_t waitStates;
  bool bankClockEdge;
  uint32_t bankClockHighTime;
};
constexpr MemoryTiming kMemoryTimings[] = {
    {16'000'000, 0, true, 0},   {40'000'000, 1, false, 2},  {60'000'000, 2, false, 3},
    {80'000'000, 3, false, 4},  {100'000'000, 4, false, 5}, {120'000'000, 5, false, 6},
};

constexpr uint32_t kMoscctlBits =
    MOSCCTL_CVAL | MOSCCTL_MOSCIM | MOSCCTL_NOXTAL | MOSCCTL_PWRDN | MOSCCTL_OSCRNG;
constexpr uint32_t kPllfreq0Bits = PLLFREQ0_MINT.mask() | PLLFREQ0_MFRAC.mask() | PLLFREQ0_PLLPWR;
constexpr uint32_t kPllfreq1Bits = PLLFREQ1_N.mask() | PLLFREQ1_Q.mask();

bool inBlock(uint32_t offset, uint32_t block) {
  return offset >= block && offset < block + BLOCK_SIZE;
}

std::string megahertz(uint64_t hz) {
  std::string s = std::to_string(hz / 1'000'000);
  if (uint64_t khz = (hz % 1'000'000) / 1'000) {
    std::string frac = std::to_string(khz);
    s += "." + std::string(3 - frac.size(), '0') + frac;
  }
  return s + " MHz";
}

}  // namespace

SysCtl::SysCtl(SystemClock& clock, Scheduler& scheduler, GuestErrors& errors, uint32_t crystalHz)
    : Peripheral("SYSCTL", kBase, kSize, errors),
      clock_(clock),
      scheduler_(scheduler),
      crystalHz_(crystalHz) {
  SysCtl::reset();
}

SysCtl::~SysCtl() {
  scheduler_.cancel(moscEvent_);
  scheduler_.cancel(pllEvent_);
}

void SysCtl::reset() {
  scheduler_.cancel(moscEvent_);
  scheduler_.cancel(pllEvent_);
  moscEvent_ = 0;
  pllEvent_ = 0;

  ris_ = 0;
  imc_ = 0;
  resc_ = RESC_POR;
  moscctl_ = MOSCCTL_NOXTAL | MOSCCTL_PWRDN;
  gpiohbctl_ = kGpioHbctlAhbOnly;  // A-H and J on the APB
  rsclkcfg_ = 0;
  memtim0_ = kMemtim0Reset;
  memoryTiming_ = kMemtim0Reset;
  dsclkcfg_ = 0;
  altclkcfg_ = ALTCLK_PIOSC;
  pllfreq0_ = 0;
  pllfreq1_ = 0;
  pllTakenFreq0_ = 0;
  pllTakenFreq1_ = 0;
  pllHasFrequency_ = false;
  sr_.fill(0);
  rcgc_.fill(0);
  scgc_.fill(0);
  dcgc_.fill(0);
  // The hibernation module keeps its clock through reset.
  rcgc_[MODULE_HIB / 4] = 1;
  scgc_[MODULE_HIB / 4] = 1;
  dcgc_[MODULE_HIB / 4] = 1;

  moscRunning_ = false;
  moscReady_ = false;
  pllLocked_ = false;
  pllVcoHz_ = 0;
  source_ = Source::Piosc;
  if (clock_.hz() != kPioscHz) {
    clock_.setHz(kPioscHz);
    if (onClockChange) onClockChange(kPioscHz);
  }
}

uint32_t SysCtl::read(uint32_t offset) {
  if (auto value = registerValue(offset)) return *value;
  guestError("read of unknown register at offset " + hex(offset));
  return 0;
}

uint32_t SysCtl::peek(uint32_t offset) const { return registerValue(offset).value_or(0); }

std::optional<uint32_t> SysCtl::registerValue(uint32_t offset) const {
  if (tenant_ && tenant_->ownsSysctlOffset(offset)) return tenant_->sysctlRead(offset);
  switch (offset) {
    case DID0: return kDid0;
    case DID1: return kDid1;
    case RIS: return ris_;
    case IMC: return imc_;
    case MISC: return ris_ & imc_;
    case RESC: return resc_;
    case MOSCCTL: return moscctl_;
    case GPIOHBCTL: return gpiohbctl_;
    case RSCLKCFG: return rsclkcfg_;
    case MEMTIM0: return memtim0_;
    case DSCLKCFG: return dsclkcfg_;
    case PLLFREQ0: return pllfreq0_;
    case PLLFREQ1: return pllfreq1_;
    case PLLSTAT: return pllLocked_ ? PLLSTAT_LOCK : 0;
    case PPGPIO: return kGpioPortsPresent;
    case PPUART: return kUartsPresent;
    case PPTIMER: return kTimersPresent;
    case PPWD: return kWatchdogsPresent;
    case PPADC: return kAdcsPresent;
    case PPPWM: return 1;
    case PP_BLOCK + MODULE_I2C: return 0x3FF;  // I2C0-9
    case PPDMA: return 1;
    case ALTCLKCFG: return altclkcfg_;
  }
  if (offset % 4 == 0) {
    if (inBlock(offset, PP_BLOCK)) return 0;
    if (const uint32_t* word = gatingWord(offset)) return *word;
    if (inBlock(offset, PR_BLOCK)) return rcgc_[(offset - PR_BLOCK) / 4];
  }
  return std::nullopt;
}

void SysCtl::write(uint32_t offset, uint32_t value) {
  if (tenant_ && tenant_->ownsSysctlOffset(offset)) {
    tenant_->sysctlWrite(offset, value);
    return;
  }
  switch (offset) {
    case DID0:
    case DID1:
    case RIS:
    case PLLSTAT:
      guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset));
      return;
    case IMC:
      imc_ = value;
      if (imc_) guestError("IMC " + hex(value) + ": the system control interrupt is not modelled");
      return;
    case MISC: ris_ &= ~value; return;
    case RESC: resc_ = value & RESC_BITS; return;
    case ALTCLKCFG:
      altclkcfg_ = value & ALTCLK_M;
      if (altclkcfg_ != ALTCLK_PIOSC)
        guestError("ALTCLKCFG.ALTCLK " + hex(altclkcfg_) +
                   ": only PIOSC (0) is modelled as the alternate clock; Watchdog 1 stays on PIOSC");
      return;
    case MOSCCTL: writeMoscctl(value); return;
    case GPIOHBCTL: gpiohbctl_ = (value & kGpioHbctlSelectable) | kGpioHbctlAhbOnly; return;
    case RSCLKCFG: writeRsclkcfg(value); return;
    case MEMTIM0: memtim0_ = value; return;
    case DSCLKCFG: dsclkcfg_ = value; return;
    case PLLFREQ0: writePllfreq0(value); return;
    case PLLFREQ1: pllfreq1_ = value & kPllfreq1Bits; return;  // taken at power-up or NEWFREQ
  }
  if (offset % 4 == 0) {
    if (inBlock(offset, PP_BLOCK) || inBlock(offset, PR_BLOCK)) {
      guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset));
      return;
    }
    if (uint32_t* word = gatingWord(offset)) {
      *word = value;
      return;
    }
  }
  guestError("write of " + hex(value) + " to unknown register at offset " + hex(offset));
}

uint32_t* SysCtl::gatingWord(uint32_t offset) {
  return const_cast<uint32_t*>(static_cast<const SysCtl*>(this)->gatingWord(offset));
}

const uint32_t* SysCtl::gatingWord(uint32_t offset) const {
  if (offset % 4) return nullptr;
  if (inBlock(offset, SR_BLOCK)) return &sr_[(offset - SR_BLOCK) / 4];
  if (inBlock(offset, RCGC_BLOCK)) return &rcgc_[(offset - RCGC_BLOCK) / 4];
  if (inBlock(offset, SCGC_BLOCK)) return &scgc_[(offset - SCGC_BLOCK) / 4];
  if (inBlock(offset, DCGC_BLOCK)) return &dcgc_[(offset - DCGC_BLOCK) / 4];
  return nullptr;
}

bool SysCtl::gpioClocked(unsigned port) const {
  return port < kGpioPorts && (rcgc_[MODULE_GPIO / 4] >> port) & 1;
}

bool SysCtl::uartClocked(unsigned n) const {
  return n < kUarts && (rcgc_[MODULE_UART / 4] >> n) & 1;
}

bool SysCtl::hibernationClocked() const { return rcgc_[MODULE_HIB / 4] & 1; }

bool SysCtl::eepromClocked() const { return rcgc_[MODULE_EEPROM / 4] & 1; }

bool SysCtl::timerClocked(unsigned n) const { return n < kTimers && (rcgc_[MODULE_TIMER / 4] >> n) & 1; }

bool SysCtl::watchdogClocked(unsigned n) const { return n < kWatchdogs && (rcgc_[MODULE_WD / 4] >> n) & 1; }

bool SysCtl::adcClocked(unsigned n) const { return n < kAdcs && (rcgc_[MODULE_ADC / 4] >> n) & 1; }

void SysCtl::resetFor(uint32_t cause) {
  const uint32_t sticky = resc_;
  reset();
  resc_ = (sticky | cause) & RESC_BITS;
}

void SysCtl::setPllNeverLocks(bool never) {
  pllNeverLocks_ = never;
  if (never) {
    scheduler_.cancel(pllEvent_);
    pllEvent_ = 0;
  }
}

// Main oscillator -----------------------------------------------------------

void SysCtl::writeMoscctl(uint32_t value) {
  moscctl_ = value & kMoscctlBits;
  updateMainOscillator();
}

// The crystal oscillates when powered (PWRDN and NOXTAL clear) with the
// amplifier range its frequency needs, and is usable kMoscStartupTime later.
void SysCtl::updateMainOscillator() {
  bool powered = !(moscctl_ & (MOSCCTL_NOXTAL | MOSCCTL_PWRDN));
  bool rangeFits = (moscctl_ & MOSCCTL_OSCRNG) || crystalHz_ < kHighRangeCrystalHz;
  if (powered && !rangeFits) {
    guestError("main oscillator powered with MOSCCTL.OSCRNG clear: a " + megahertz(crystalHz_) +
               " crystal needs the high range and does not start");
  }
  bool run = powered && rangeFits;
  if (run == moscRunning_) return;
  moscRunning_ = run;
  if (run) {
    moscEvent_ = scheduler_.after(kMoscStartupTime, [this] {
      moscEvent_ = 0;
      moscReady_ = true;
      ris_ |= RIS_MOSCPUPRIS;
    });
    return;
  }
  scheduler_.cancel(moscEvent_);
  moscEvent_ = 0;
  moscReady_ = false;
  bool pllFromMosc = RSCLKCFG_PLLSRC.get(rsclkcfg_) == SOURCE_MOSC;
  if (source_ == Source::Mosc || (source_ == Source::Pll && pllFromMosc)) {
    guestError("main oscillator stopped while it clocks the system");
  }
}

// PLL -----------------------------------------------------------------------

void SysCtl::writePllfreq0(uint32_t value) {
  bool wasPowered = pllPowered();
  pllfreq0_ = value & kPllfreq0Bits;
  if (!pllPowered()) {
    if (wasPowered) stopPll();
    return;
  }
  // Powered already: MINT and MFRAC wait for RSCLKCFG.NEWFREQ.
  if (wasPowered) return;
  pllHasFrequency_ = false;
  if (newFreqAtPowerUp_) return;
  takeNewFrequency();
}

void SysCtl::takeNewFrequency() {
  pllTakenFreq0_ = pllfreq0_ & (PLLFREQ0_MINT.mask() | PLLFREQ0_MFRAC.mask());
  pllTakenFreq1_ = pllfreq1_;
  pllHasFrequency_ = true;
  startPllLock();
}

std::optional<uint32_t> SysCtl::pllInputHz() {
  uint32_t source = RSCLKCFG_PLLSRC.get(rsclkcfg_);
  if (source == SOURCE_PIOSC) return kPioscHz;
  if (source == SOURCE_MOSC) {
    if (moscReady_) return crystalHz_;
    guestError("PLL fed from the main oscillator before it has started (RIS.MOSCPUPRIS); "
               "the PLL does not lock");
    return std::nullopt;
  }
  guestError("RSCLKCFG.PLLSRC " + hex(source) + " is not a PLL input; the PLL does not lock");
  return std::nullopt;
}

// The PLL takes its input (RSCLKCFG.PLLSRC) when it starts locking, with the
// multiplier and dividers it last took:
//   fVCO = fIN * (MINT + MFRAC / 1024) / ((Q + 1) * (N + 1))
void SysCtl::startPllLock() {
  scheduler_.cancel(pllEvent_);
  pllEvent_ = 0;
  if (source_ == Source::Pll) guestError("PLL relocking while it clocks the system");
  pllLocked_ = false;
  std::optional<uint32_t> inputHz = pllInputHz();
  if (!inputHz) return;
  uint64_t multiplier1024 =
      PLLFREQ0_MINT.get(pllTakenFreq0_) * 1024ull + PLLFREQ0_MFRAC.get(pllTakenFreq0_);
  uint64_t divider =
      (PLLFREQ1_Q.get(pllTakenFreq1_) + 1ull) * (PLLFREQ1_N.get(pllTakenFreq1_) + 1ull);
  pllVcoHz_ = *inputHz * multiplier1024 / (1024 * divider);
  if (pllVcoHz_ == 0) {
    guestError("PLLFREQ0 MINT and MFRAC are zero; the PLL does not lock");
    return;
  }
  if (pllNeverLocks_) return;
  pllEvent_ = scheduler_.after(kPllLockTime, [this] {
    pllEvent_ = 0;
    pllLocked_ = true;
    ris_ |= RIS_PLLLRIS;
  });
}

void SysCtl::stopPll() {
  scheduler_.cancel(pllEvent_);
  pllEvent_ = 0;
  pllLocked_ = false;
  pllHasFrequency_ = false;
  if (source_ == Source::Pll) guestError("PLL powered down while it clocks the system");
}

// System clock --------------------------------------------------------------

void SysCtl::writeRsclkcfg(uint32_t value) {
  bool applyMemoryTiming = value & RSCLKCFG_MEMTIMU;
  if (applyMemoryTiming) memoryTiming_ = memtim0_;
  // NEWFREQ and MEMTIMU are actions; they read back as zero.
  rsclkcfg_ = value & ~(RSCLKCFG_NEWFREQ | RSCLKCFG_MEMTIMU);
  if (value & RSCLKCFG_NEWFREQ) {
    if (pllPowered()) {
      takeNewFrequency();
    } else {
      guestError("RSCLKCFG.NEWFREQ with the PLL powered down (PLLFREQ0.PLLPWR clear)");
    }
  }
  updateSystemClock(applyMemoryTiming);
}

// The clock RSCLKCFG asks for, or nothing (reported) if the chip would not
// switch to it.
std::optional<SysCtl::Target> SysCtl::requestedClock() {
  if (rsclkcfg_ & RSCLKCFG_USEPLL) {
    if (!pllLocked_) {
      guestError(std::string("switch to the PLL refused: the PLL is not locked (PLLSTAT.LOCK clear)") +
                 (pllPowered() && !pllHasFrequency_
                      ? "; it has taken no frequency since power-up: write RSCLKCFG.NEWFREQ"
                      : ""));
      return std::nullopt;
    }
    if (pllTakenFreq0_ != (pllfreq0_ & (PLLFREQ0_MINT.mask() | PLLFREQ0_MFRAC.mask())) ||
        pllTakenFreq1_ != pllfreq1_) {
      guestError("system clock switched to the PLL while PLLFREQ0/PLLFREQ1 hold values it has not "
                 "taken: it runs at its old frequency; write RSCLKCFG.NEWFREQ and wait for lock first");
    }
    uint64_t hz = pllVcoHz_ / (RSCLKCFG_PSYSDIV.get(rsclkcfg_) + 1);
    return Target{static_cast<uint32_t>(hz), Source::Pll};
  }
  uint32_t divisor = RSCLKCFG_OSYSDIV.get(rsclkcfg_) + 1;
  switch (RSCLKCFG_OSCSRC.get(rsclkcfg_)) {
    case SOURCE_PIOSC:
      return Target{kPioscHz / divisor, Source::Piosc};
    case SOURCE_MOSC:
      if (!moscReady_) {
        guestError("switch to the main oscillator refused: it has not started (RIS.MOSCPUPRIS)");
        return std::nullopt;
      }
      return Target{crystalHz_ / divisor, Source::Mosc};
    default:
      guestError("RSCLKCFG.OSCSRC " + hex(RSCLKCFG_OSCSRC.get(rsclkcfg_)) +
                 " is not modelled; the system clock stays as it is");
      return std::nullopt;
  }
}

void SysCtl::updateSystemClock(bool memoryTimingChanged) {
  std::optional<Target> target = requestedClock();
  if (!target) {
    if (memoryTimingChanged) checkMemoryTiming(clock_.hz());
    return;
  }
  source_ = target->source;
  bool switching = target->hz != clock_.hz();
  if (switching || memoryTimingChanged) checkMemoryTiming(target->hz);
  if (!switching) return;
  clock_.setHz(target->hz);
  if (onClockChange) onClockChange(target->hz);
}

// The fields of one memory in MEMTIM0 must form a row of the table that
// serves the clock: a row for a faster clock only costs speed, but mixing the
// fields of two rows (say the wait states of one and the bank clock edge or
// high time of another) is a timing the chip is not specified for.
void SysCtl::checkMemoryTiming(uint32_t hz) {
  if (hz > kMaxSystemHz) {
    guestError("system clock " + megahertz(hz) + " is above the chip's " + megahertz(kMaxSystemHz));
    return;
  }
  const MemoryTiming* need = kMemoryTimings;
  while (hz > need->maxHz) ++need;

  struct Memory {
    const char* name;
    Field waitStates;
    uint32_t bankClockEdge;
    Field bankClockHighTime;
  };
  const Memory memories[] = {{"flash", MEMTIM0_FWS, MEMTIM0_FBCE, MEMTIM0_FBCHT},
                             {"EEPROM", MEMTIM0_EWS, MEMTIM0_EBCE, MEMTIM0_EBCHT}};
  for (const Memory& m : memories) {
    auto fits = [&](uint32_t timing) {
      for (const MemoryTiming& row : kMemoryTimings) {
        if (row.maxHz >= hz && m.waitStates.get(timing) == row.waitStates &&
            ((timing & m.bankClockEdge) != 0) == row.bankClockEdge &&
            m.bankClockHighTime.get(timing) == row.bankClockHighTime)
          return true;
      }
      return false;
    };
    if (fits(memoryTiming_)) continue;
    auto fields = [&](uint32_t ws, bool edge, uint32_t ht) {
      return std::to_string(ws) + " wait states, bank clock edge " + (edge ? "1" : "0") +
             ", bank clock high time " + std::to_string(ht);
    };
    std::string message =
        std::string(m.name) + " would misread at " + megahertz(hz) + ": MEMTIM0 in effect has " +
        fields(m.waitStates.get(memoryTiming_), memoryTiming_ & m.bankClockEdge,
               m.bankClockHighTime.get(memoryTiming_)) +
        "; the datasheet's row for this clock is " +
        fields(need->waitStates, need->bankClockEdge, need->bankClockHighTime);
    if (fits(memtim0_)) message += " (MEMTIM0 holds a fitting row, but RSCLKCFG.MEMTIMU did not apply it)";
    guestError(message);
  }
}

// The clock-gating and status blocks hold one word per module, named by
// block and module (RCGCGPIO, PRUART, ...), as the datasheet names them.
std::vector<Peripheral::RegisterName> SysCtl::registerNames() const {
  using namespace sysctl;
  std::vector<RegisterName> names{{"DID0", DID0},         {"DID1", DID1},         {"RIS", RIS},
                                  {"IMC", IMC},           {"MISC", MISC},         {"RESC", RESC},
                                  {"GPIOHBCTL", GPIOHBCTL}, {"MOSCCTL", MOSCCTL}, {"RSCLKCFG", RSCLKCFG},
                                  {"MEMTIM0", MEMTIM0},   {"ALTCLKCFG", ALTCLKCFG}, {"DSCLKCFG", DSCLKCFG},
                                  {"PLLFREQ0", PLLFREQ0}, {"PLLFREQ1", PLLFREQ1}, {"PLLSTAT", PLLSTAT}};
  static const struct {
    const char* name;
    uint32_t offset;
  } kModules[] = {{"WD", 0x00},   {"TIMER", 0x04}, {"GPIO", 0x08}, {"DMA", 0x0C},  {"EPI", 0x10},
                  {"HIB", 0x14},  {"UART", 0x18},  {"SSI", 0x1C},  {"I2C", 0x20},  {"USB", 0x28},
                  {"EPHY", 0x30}, {"CAN", 0x34},   {"ADC", 0x38},  {"ACMP", 0x3C}, {"PWM", 0x40},
                  {"QEI", 0x44},  {"EEPROM", 0x58}, {"CCM", 0x74}, {"LCD", 0x90},  {"OWIRE", 0x98},
                  {"EMAC", 0x9C}};
  static const struct {
    const char* prefix;
    uint32_t base;
  } kBlocks[] = {{"PP", PP_BLOCK},     {"SR", SR_BLOCK},     {"RCGC", RCGC_BLOCK},
                 {"SCGC", SCGC_BLOCK}, {"DCGC", DCGC_BLOCK}, {"PR", PR_BLOCK}};
  // The names live as long as the program: RegisterName keeps a pointer.
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> all;
    for (const auto& block : kBlocks)
      for (const auto& module : kModules) all.push_back(std::string(block.prefix) + module.name);
    return all;
  }();
  size_t i = 0;
  for (const auto& block : kBlocks)
    for (const auto& module : kModules) names.push_back({kNames[i++].c_str(), block.base + module.offset});
  return names;
}

}  // namespace tm4c
