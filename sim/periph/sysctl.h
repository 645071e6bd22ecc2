// System Control of the TM4C1294NCPDT: device identity, reset cause, the main
// oscillator, the PLL, the system clock switch with its flash and EEPROM
// timing, and the clock gating of the peripheral modules.
//
// Register window: 0x400FE000, 0x1000 bytes.
// Interrupt: system control (interrupt 28) — not raised, see Caveats.
// Pins: OSC0/OSC1, the board's crystal (25 MHz unless told otherwise).
//
// The system clock runs from the precision internal oscillator (PIOSC,
// 16 MHz) after reset. The model switches the board's SystemClock when the
// firmware selects another source in RSCLKCFG, and reports configurations
// the chip would not run reliably: switching to an unlocked PLL, too few
// flash or EEPROM wait states for the new frequency, more than 120 MHz.
//
// RESC holds POR after power-up; the causes of later resets (software,
// watchdog) are added to what it holds, and firmware clears bits by writing 0.
// ALTCLKCFG selects PIOSC (its reset value) for Watchdog 1; other sources
// are reported.
// Caveat: the system control interrupt is not raised; RIS and MISC hold the
// status bits for polling only.
// Caveat: the crystal starts a fixed kMoscStartupTime after power-up and the
// PLL locks a fixed kPllLockTime after it is told its new frequency.
// Caveat: PR registers report a module ready as soon as its RCGC bit is set;
// the chip takes a few clocks.
// Caveat: software reset (SR registers), sleep and deep-sleep gating (SCGC,
// DCGC, DSCLKCFG, RSCLKCFG.ACG) are stored, not acted on.
// Caveat: every word of the PP, SR, RCGC, SCGC, DCGC and PR blocks is
// accepted, including the reserved words between module registers.
// The PLL runs at the frequency it last took. Powering it up (PLLFREQ0.PLLPWR
// 0 to 1) makes it take PLLFREQ0 and PLLFREQ1 as they are then; while it is
// powered, writes to their MINT, MFRAC, N and Q fields wait until
// RSCLKCFG.NEWFREQ is written 1, which makes it take them and lock again.
// Where the datasheet leaves open whether power-up also waits for NEWFREQ,
// setNewFreqAtPowerUp(true) selects that reading.
// Caveat: the PLL's VCO range is not checked; any MINT/MFRAC/N/Q is accepted.
// Caveat: the main oscillator's failure detection (MOSCCTL.CVAL, MOSCIM) and
// the low-frequency sources (LFIOSC, RTC oscillator) are not modelled.
#pragma once

#include <array>
#include <cstdint>
#include <vector>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "core/peripheral.h"
#include "core/scheduler.h"
#include "core/time.h"

namespace tm4c {

namespace sysctl {

// A bit field of a register: `width` bits from bit `shift`.
struct Field {
  unsigned shift;
  unsigned width;
  constexpr uint32_t mask() const { return ((1u << width) - 1u) << shift; }
  constexpr uint32_t get(uint32_t reg) const { return (reg & mask()) >> shift; }
  constexpr uint32_t put(uint32_t value) const { return (value << shift) & mask(); }
};

// Register offsets.
constexpr uint32_t DID0 = 0x000;      // device identification 0
constexpr uint32_t DID1 = 0x004;      // device identification 1
constexpr uint32_t RIS = 0x050;       // raw interrupt status
constexpr uint32_t IMC = 0x054;       // interrupt mask control
constexpr uint32_t MISC = 0x058;      // masked interrupt status and clear
constexpr uint32_t RESC = 0x05C;      // reset cause
constexpr uint32_t GPIOHBCTL = 0x06C; // GPIO high-performance bus control
constexpr uint32_t MOSCCTL = 0x07C;   // main oscillator control
constexpr uint32_t RSCLKCFG = 0x0B0;  // run and sleep mode clock configuration
constexpr uint32_t MEMTIM0 = 0x0C0;   // flash and EEPROM memory timing
constexpr uint32_t DSCLKCFG = 0x144;  // deep-sleep clock configuration
constexpr uint32_t PLLFREQ0 = 0x160;  // PLL frequency 0
constexpr uint32_t PLLFREQ1 = 0x164;  // PLL frequency 1
constexpr uint32_t PLLSTAT = 0x168;   // PLL status
constexpr uint32_t ALTCLKCFG = 0x138; // alternate clock: Watchdog 1, timers, ADC

// Blocks of one word per module kind, at the same index in each block.
constexpr uint32_t PP_BLOCK = 0x300;    // peripheral present (read-only)
constexpr uint32_t SR_BLOCK = 0x500;    // software reset
constexpr uint32_t RCGC_BLOCK = 0x600;  // run mode clock gating
constexpr uint32_t SCGC_BLOCK = 0x700;  // sleep mode clock gating
constexpr uint32_t DCGC_BLOCK = 0x800;  // deep-sleep mode clock gating
constexpr uint32_t PR_BLOCK = 0xA00;    // peripheral ready (read-only)
constexpr uint32_t BLOCK_SIZE = 0x100;

constexpr uint32_t MODULE_WD = 0x00;
constexpr uint32_t MODULE_TIMER = 0x04;
constexpr uint32_t MODULE_GPIO = 0x08;
constexpr uint32_t MODULE_DMA = 0x0C;
constexpr uint32_t MODULE_HIB = 0x14;
constexpr uint32_t MODULE_UART = 0x18;
constexpr uint32_t MODULE_SSI = 0x1C;
constexpr uint32_t MODULE_I2C = 0x20;
constexpr uint32_t MODULE_EEPROM = 0x58;
constexpr uint32_t MODULE_ADC = 0x38;
constexpr uint32_t MODULE_PWM = 0x40;

constexpr uint32_t PPGPIO = PP_BLOCK + MODULE_GPIO;
constexpr uint32_t PPUART = PP_BLOCK + MODULE_UART;
constexpr uint32_t PPTIMER = PP_BLOCK + MODULE_TIMER;
constexpr uint32_t PPWD = PP_BLOCK + MODULE_WD;
constexpr uint32_t RCGCWD = RCGC_BLOCK + MODULE_WD;
constexpr uint32_t PPADC = PP_BLOCK + MODULE_ADC;
constexpr uint32_t RCGCADC = RCGC_BLOCK + MODULE_ADC;
constexpr uint32_t PPPWM = PP_BLOCK + MODULE_PWM;
constexpr uint32_t RCGCPWM = RCGC_BLOCK + MODULE_PWM;
constexpr uint32_t RCGCTIMER = RCGC_BLOCK + MODULE_TIMER;
constexpr uint32_t SRGPIO = SR_BLOCK + MODULE_GPIO;
constexpr uint32_t RCGCGPIO = RCGC_BLOCK + MODULE_GPIO;
constexpr uint32_t RCGCHIB = RCGC_BLOCK + MODULE_HIB;
constexpr uint32_t PPDMA = PP_BLOCK + MODULE_DMA;
constexpr uint32_t RCGCDMA = RCGC_BLOCK + MODULE_DMA;
constexpr uint32_t RCGCUART = RCGC_BLOCK + MODULE_UART;
constexpr uint32_t RCGCEEPROM = RCGC_BLOCK + MODULE_EEPROM;
constexpr uint32_t RCGCSSI = RCGC_BLOCK + MODULE_SSI;
constexpr uint32_t SCGCGPIO = SCGC_BLOCK + MODULE_GPIO;
constexpr uint32_t DCGCGPIO = DCGC_BLOCK + MODULE_GPIO;
constexpr uint32_t PRGPIO = PR_BLOCK + MODULE_GPIO;
constexpr uint32_t PRUART = PR_BLOCK + MODULE_UART;

// RIS, IMC, MISC bits.
constexpr uint32_t RIS_PLLLRIS = 1u << 6;     // PLL lock
constexpr uint32_t RIS_MOSCPUPRIS = 1u << 8;  // main oscillator power-up done

// RESC bits.
constexpr uint32_t RESC_EXT = 1u << 0;        // external reset pin
constexpr uint32_t RESC_POR = 1u << 1;        // power-on reset
constexpr uint32_t RESC_BOR = 1u << 2;        // brown-out reset
constexpr uint32_t RESC_WDT0 = 1u << 3;       // Watchdog 0 reset
constexpr uint32_t RESC_SW = 1u << 4;         // software reset (AIRCR.SYSRESETREQ)
constexpr uint32_t RESC_WDT1 = 1u << 5;       // Watchdog 1 reset
constexpr uint32_t RESC_HSSR = 1u << 12;      // hardware system service request
constexpr uint32_t RESC_MOSCFAIL = 1u << 16;  // main oscillator failure
constexpr uint32_t RESC_BITS =
    RESC_EXT | RESC_POR | RESC_BOR | RESC_WDT0 | RESC_SW | RESC_WDT1 | RESC_HSSR | RESC_MOSCFAIL;

// ALTCLKCFG.ALTCLK values.
constexpr uint32_t ALTCLK_PIOSC = 0x0;
constexpr uint32_t ALTCLK_M = 0xF;

// MOSCCTL bits.
constexpr uint32_t MOSCCTL_CVAL = 1u << 0;    // clock validation
constexpr uint32_t MOSCCTL_MOSCIM = 1u << 1;  // failure: interrupt instead of reset
constexpr uint32_t MOSCCTL_NOXTAL = 1u << 2;  // no crystal attached
constexpr uint32_t MOSCCTL_PWRDN = 1u << 3;   // power down
constexpr uint32_t MOSCCTL_OSCRNG = 1u << 4;  // high range, crystals of 10 MHz and up

// RSCLKCFG fields.
constexpr Field RSCLKCFG_PSYSDIV{0, 10};  // PLL divisor - 1
constexpr Field RSCLKCFG_OSYSDIV{10, 10};  // oscillator divisor - 1
constexpr Field RSCLKCFG_OSCSRC{20, 4};   // oscillator source
constexpr Field RSCLKCFG_PLLSRC{24, 4};   // PLL input source
constexpr uint32_t RSCLKCFG_USEPLL = 1u << 28;   // system clock from the PLL
constexpr uint32_t RSCLKCFG_ACG = 1u << 29;      // sleep modes use SCGC/DCGC
constexpr uint32_t RSCLKCFG_NEWFREQ = 1u << 30;  // PLL takes the PLLFREQ values
constexpr uint32_t RSCLKCFG_MEMTIMU = 1u << 31;  // MEMTIM0 takes effect
// OSCSRC and PLLSRC values.
constexpr uint32_t SOURCE_PIOSC = 0x0;
constexpr uint32_t SOURCE_LFIOSC = 0x2;
constexpr uint32_t SOURCE_MOSC = 0x3;
constexpr uint32_t SOURCE_RTCOSC = 0x4;

// MEMTIM0 fields: flash (F) and EEPROM (E) wait states, bank clock edge and
// bank clock high time.
constexpr Field MEMTIM0_FWS{0, 4};
constexpr uint32_t MEMTIM0_FBCE = 1u << 5;
constexpr Field MEMTIM0_FBCHT{6, 4};
constexpr Field MEMTIM0_EWS{16, 4};
constexpr uint32_t MEMTIM0_EBCE = 1u << 21;
constexpr Field MEMTIM0_EBCHT{22, 4};

// PLLFREQ0 / PLLFREQ1 fields, PLLSTAT bit.
constexpr Field PLLFREQ0_MINT{0, 10};
constexpr Field PLLFREQ0_MFRAC{10, 10};
constexpr uint32_t PLLFREQ0_PLLPWR = 1u << 23;
constexpr Field PLLFREQ1_N{0, 5};
constexpr Field PLLFREQ1_Q{8, 5};
constexpr uint32_t PLLSTAT_LOCK = 1u << 0;

}  // namespace sysctl

class SysCtl final : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x400FE000;
  static constexpr uint32_t kSize = 0x1000;
  static constexpr uint32_t kPioscHz = 16'000'000;
  static constexpr uint32_t kDefaultCrystalHz = 25'000'000;
  static constexpr uint32_t kMaxSystemHz = 120'000'000;
  // From clearing MOSCCTL.PWRDN to RIS.MOSCPUPRIS.
  static constexpr Picos kMoscStartupTime = 1 * kPicosPerMs;
  // From a new PLL frequency to PLLSTAT.LOCK.
  static constexpr Picos kPllLockTime = 128 * kPicosPerUs;

  // TM4C1294NCPDT, die revision A2.
  static constexpr uint32_t kDid0 = 0x100A0002;
  // Tiva family, PARTNO 0x1F, 128-pin TQFP, industrial, RoHS, qualified.
  static constexpr uint32_t kDid1 = 0x101FC02E;
  static constexpr uint32_t kMemtim0Reset = 0x00300030;

  SysCtl(SystemClock& clock, Scheduler& scheduler, GuestErrors& errors,
         uint32_t crystalHz = kDefaultCrystalHz);
  ~SysCtl() override;

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;
  std::vector<RegisterName> registerNames() const override;

  // Run mode clock gating, for the bus: port index A=0 ... H=7, J=8, K=9,
  // L=10, M=11, N=12, P=13, Q=14; UART 0 to 7; Timer 0 to 7.
  bool gpioClocked(unsigned port) const;
  bool uartClocked(unsigned n) const;
  bool timerClocked(unsigned n) const;
  bool watchdogClocked(unsigned n) const;
  bool adcClocked(unsigned n) const;
  bool pwmClocked() const { return rcgc_[sysctl::MODULE_PWM / 4] & 1; }
  bool dmaClocked() const { return rcgc_[sysctl::MODULE_DMA / 4] & 1; }
  // The PLL's VCO frequency while it clocks the system, else nothing.
  std::optional<uint64_t> pllVcoHzInUse() const {
    return source_ == Source::Pll ? std::optional<uint64_t>(pllVcoHz_) : std::nullopt;
  }
  // The crystal's frequency once the main oscillator has started, else 0.
  uint32_t moscHz() const { return moscReady_ ? crystalHz_ : 0; }
  bool hibernationClocked() const;

  // A reset other than power-on: the registers return to their reset values
  // but RESC, whose bits are sticky across such resets, keeps them and adds
  // `cause` (RESC_SW, RESC_WDT0, RESC_WDT1).
  void resetFor(uint32_t cause);
  bool eepromClocked() const;
  bool ssiClocked(unsigned n) const { return n < 4 && (rcgc_[sysctl::MODULE_SSI / 4] >> n) & 1; }
  bool i2cClocked(unsigned n) const { return n < 10 && (rcgc_[sysctl::MODULE_I2C / 4] >> n) & 1; }
  // GPIOHBCTL: port `port` (index as above) is reached through the AHB
  // aperture, not the APB. Ports K-Q have only the AHB.
  bool gpioOnAhb(unsigned port) const { return (gpiohbctl_ >> port) & 1; }

  // Registers of another model that the chip places in this window (the
  // flash controller's BOOTCFG and protection registers).
  class Tenant {
   public:
    virtual bool ownsSysctlOffset(uint32_t offset) const = 0;
    virtual uint32_t sysctlRead(uint32_t offset) const = 0;
    virtual void sysctlWrite(uint32_t offset, uint32_t value) = 0;

   protected:
    ~Tenant() = default;
  };
  void addTenant(Tenant& tenant) { tenant_ = &tenant; }

  // Fault injection: the PLL never reports lock. Cancels a lock in progress.
  void setPllNeverLocks(bool never);
  // The stricter reading of the datasheet: a PLL being powered up takes no
  // frequency until RSCLKCFG.NEWFREQ is written 1.
  void setNewFreqAtPowerUp(bool required) { newFreqAtPowerUp_ = required; }

  // Called after the system clock switched to a new frequency.
  std::function<void(uint32_t hz)> onClockChange;

 private:
  enum class Source { Piosc, Mosc, Pll };
  struct Target {
    uint32_t hz;
    Source source;
  };

  void writeMoscctl(uint32_t value);
  void writeRsclkcfg(uint32_t value);
  void writePllfreq0(uint32_t value);
  void takeNewFrequency();
  bool pllPowered() const { return pllfreq0_ & sysctl::PLLFREQ0_PLLPWR; }
  void updateMainOscillator();
  void startPllLock();
  void stopPll();
  std::optional<uint32_t> pllInputHz();
  std::optional<Target> requestedClock();
  void updateSystemClock(bool memoryTimingChanged);
  void checkMemoryTiming(uint32_t hz);
  uint32_t* gatingWord(uint32_t offset);
  const uint32_t* gatingWord(uint32_t offset) const;
  std::optional<uint32_t> registerValue(uint32_t offset) const;  // none: not a register

  SystemClock& clock_;
  Scheduler& scheduler_;
  const uint32_t crystalHz_;
  bool pllNeverLocks_ = false;
  bool newFreqAtPowerUp_ = false;

  uint32_t ris_ = 0;
  uint32_t imc_ = 0;
  uint32_t resc_ = 0;
  uint32_t moscctl_ = 0;
  uint32_t gpiohbctl_ = 0;
  uint32_t rsclkcfg_ = 0;
  uint32_t memtim0_ = 0;
  uint32_t memoryTiming_ = 0;  // MEMTIM0 as last applied by RSCLKCFG.MEMTIMU
  uint32_t dsclkcfg_ = 0;
  uint32_t altclkcfg_ = 0;
  uint32_t pllfreq0_ = 0;
  uint32_t pllfreq1_ = 0;
  // MINT, MFRAC (PLLFREQ0) and N, Q (PLLFREQ1) as the PLL last took them.
  uint32_t pllTakenFreq0_ = 0;
  uint32_t pllTakenFreq1_ = 0;
  bool pllHasFrequency_ = false;  // taken since power-up
  std::array<uint32_t, sysctl::BLOCK_SIZE / 4> sr_{};
  std::array<uint32_t, sysctl::BLOCK_SIZE / 4> rcgc_{};
  std::array<uint32_t, sysctl::BLOCK_SIZE / 4> scgc_{};
  std::array<uint32_t, sysctl::BLOCK_SIZE / 4> dcgc_{};

  bool moscRunning_ = false;  // powered with the right range, starting or started
  bool moscReady_ = false;
  bool pllLocked_ = false;
  uint64_t pllVcoHz_ = 0;  // the frequency the PLL is locking or locked to
  Source source_ = Source::Piosc;
  Scheduler::Id moscEvent_ = 0;
  Scheduler::Id pllEvent_ = 0;
  Tenant* tenant_ = nullptr;
};

}  // namespace tm4c
