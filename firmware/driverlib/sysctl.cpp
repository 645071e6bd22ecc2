// System clock from the 25 MHz crystal through the PLL, peripheral clock
// gating and the delay loop.
#include "driverlib/sysctl.h"

#include "hw/tm4c1294ncpdt.h"

namespace {

// The one configuration this board uses: 25 MHz crystal on the main
// oscillator, through the PLL running its VCO at 240 MHz.
constexpr uint32_t SUPPORTED_CONFIG =
    SYSCTL_XTAL_25MHZ | SYSCTL_OSC_MAIN | SYSCTL_USE_PLL | SYSCTL_CFG_VCO_240;

// fVCO = fXTAL / ((Q + 1)(N + 1)) * MINT
constexpr uint32_t XTAL_HZ = 25000000;
constexpr uint32_t PLL_N = 4;
constexpr uint32_t PLL_Q = 0;
constexpr uint32_t PLL_MINT = 48;
constexpr uint32_t VCO_HZ = XTAL_HZ / ((PLL_Q + 1) * (PLL_N + 1)) * PLL_MINT;
static_assert(VCO_HZ == 240000000, "PLL settings do not give the 240 MHz VCO");

constexpr uint32_t SYSCLK_MAX_HZ = 120000000;
constexpr uint32_t PSYSDIV_MAX = SYSCTL_RSCLKCFG_PSYSDIV_M >> SYSCTL_RSCLKCFG_PSYSDIV_S;

// Polls of a status bit before the oscillator or the PLL counts as failed:
// about 100 ms at 16 MHz, a poll taking a few cycles.
constexpr uint32_t START_POLL_LIMIT = 400000;

// Flash and EEPROM timing by system clock: the first row whose maxHz is at
// or above the clock applies.
struct MemoryTiming {
  uint32_t maxHz;
  uint32_t waitStates;     // FWS, EWS
  bool clockEdge;          // FBCE, EBCE
  uint32_t clockHighTime;  // FBCHT, EBCHT
};
constexpr MemoryTiming MEMORY_TIMINGS[] = {
    {16000000, 0, true, 0},   {40000000, 1, false, 2},  {60000000, 2, false, 3},
    {80000000, 3, false, 4},  {100000000, 4, false, 5}, {120000000, 5, false, 6},
};

uint32_t memTim0For(uint32_t hz, uint32_t memtim0) {
  const MemoryTiming *t = MEMORY_TIMINGS;
  while (t->maxHz < hz) {
    ++t;
  }
  const uint32_t edges = SYSCTL_MEMTIM0_FBCE | SYSCTL_MEMTIM0_EBCE;
  memtim0 &= ~edges;
  if (t->clockEdge) {
    memtim0 |= edges;
  }
  memtim0 = withField(memtim0, SYSCTL_MEMTIM0_FWS_M, SYSCTL_MEMTIM0_FWS_S, t->waitStates);
  memtim0 = withField(memtim0, SYSCTL_MEMTIM0_EWS_M, SYSCTL_MEMTIM0_EWS_S, t->waitStates);
  memtim0 = withField(memtim0, SYSCTL_MEMTIM0_FBCHT_M, SYSCTL_MEMTIM0_FBCHT_S, t->clockHighTime);
  return withField(memtim0, SYSCTL_MEMTIM0_EBCHT_M, SYSCTL_MEMTIM0_EBCHT_S, t->clockHighTime);
}

// Runs the system clock from an oscillator, off the PLL, with the flash
// timing for its frequency applied by the same write.
void runFromOscillator(uint32_t source, uint32_t hz) {
  SYSCTL->MEMTIM0 = memTim0For(hz, SYSCTL->MEMTIM0);
  const uint32_t cfg = SYSCTL->RSCLKCFG & ~SYSCTL_RSCLKCFG_USEPLL;
  SYSCTL->RSCLKCFG = withField(cfg, SYSCTL_RSCLKCFG_OSCSRC_M, SYSCTL_RSCLKCFG_OSCSRC_S, source) |
                     SYSCTL_RSCLKCFG_MEMTIMU;
}

bool waitForBit(volatile uint32_t &reg, uint32_t bit) {
  for (uint32_t polls = 0; polls < START_POLL_LIMIT; ++polls) {
    if (reg & bit) {
      return true;
    }
  }
  return false;
}

uint32_t wordIndex(uint32_t peripheral) { return ((peripheral >> 8) & 0xFF) / 4; }
uint32_t bitMask(uint32_t peripheral) { return 1u << (peripheral & 0x1F); }

}  // namespace

extern "C" {

uint32_t SysCtlClockFreqSet(uint32_t ui32Config, uint32_t ui32SysClock) {
  if (ui32Config != SUPPORTED_CONFIG || ui32SysClock == 0 || ui32SysClock > SYSCLK_MAX_HZ) {
    return 0;
  }
  // Smallest PLL output divisor that does not exceed the request.
  const uint32_t divisor = (VCO_HZ + ui32SysClock - 1) / ui32SysClock;
  if (divisor > PSYSDIV_MAX + 1) {
    return 0;
  }
  const uint32_t hz = VCO_HZ / divisor;

  // Start the crystal oscillator (high range: above 10 MHz).
  SYSCTL->MOSCCTL =
      (SYSCTL->MOSCCTL & ~(SYSCTL_MOSCCTL_NOXTAL | SYSCTL_MOSCCTL_PWRDN)) | SYSCTL_MOSCCTL_OSCRNG;
  if (!waitForBit(SYSCTL->RIS, SYSCTL_RIS_MOSCPUPRIS)) {
    return 0;
  }
  // The crystal clocks the system while the PLL locks. On a warm start (a
  // core-only reset, a debugger restarting at the reset vector) the PLL may
  // still be powered and clocking the system: leave it first.
  runFromOscillator(SYSCTL_RSCLKCFG_SRC_MOSC, XTAL_HZ);
  SYSCTL->RSCLKCFG = withField(SYSCTL->RSCLKCFG, SYSCTL_RSCLKCFG_PLLSRC_M, SYSCTL_RSCLKCFG_PLLSRC_S,
                               SYSCTL_RSCLKCFG_SRC_MOSC);

  uint32_t freq1 = SYSCTL->PLLFREQ1;
  freq1 = withField(freq1, SYSCTL_PLLFREQ1_N_M, SYSCTL_PLLFREQ1_N_S, PLL_N);
  SYSCTL->PLLFREQ1 = withField(freq1, SYSCTL_PLLFREQ1_Q_M, SYSCTL_PLLFREQ1_Q_S, PLL_Q);
  uint32_t freq0 = SYSCTL->PLLFREQ0;
  freq0 = withField(freq0, SYSCTL_PLLFREQ0_MINT_M, SYSCTL_PLLFREQ0_MINT_S, PLL_MINT);
  freq0 = withField(freq0, SYSCTL_PLLFREQ0_MFRAC_M, SYSCTL_PLLFREQ0_MFRAC_S, 0);
  SYSCTL->PLLFREQ0 = freq0 | SYSCTL_PLLFREQ0_PLLPWR;
  // A powered PLL takes new PLLFREQ values only at NEWFREQ. Whether one
  // being powered up takes them without it the datasheet leaves open, so
  // NEWFREQ is written either way: cold, it restarts the lock power-up began.
  SYSCTL->RSCLKCFG |= SYSCTL_RSCLKCFG_NEWFREQ;

  // Staged: the flash takes these timings with the MEMTIMU write below.
  SYSCTL->MEMTIM0 = memTim0For(hz, SYSCTL->MEMTIM0);

  if (!waitForBit(SYSCTL->PLLSTAT, SYSCTL_PLLSTAT_LOCK)) {
    runFromOscillator(SYSCTL_RSCLKCFG_SRC_PIOSC, PIOSC_HZ);
    return 0;
  }
  SYSCTL->RSCLKCFG = withField(SYSCTL->RSCLKCFG, SYSCTL_RSCLKCFG_PSYSDIV_M,
                               SYSCTL_RSCLKCFG_PSYSDIV_S, divisor - 1) |
                     SYSCTL_RSCLKCFG_USEPLL | SYSCTL_RSCLKCFG_MEMTIMU;
  return hz;
}

void SysCtlPeripheralEnable(uint32_t ui32Peripheral) {
  SYSCTL->RCGC[wordIndex(ui32Peripheral)] |= bitMask(ui32Peripheral);
}

bool SysCtlPeripheralPresent(uint32_t ui32Peripheral) {
  return (SYSCTL->PP[wordIndex(ui32Peripheral)] & bitMask(ui32Peripheral)) != 0;
}

// Two Thumb instructions, three cycles a pass (subs 1, taken bne 2).
__attribute__((naked)) void SysCtlDelay(uint32_t) {
  __asm volatile(
      "1: subs r0, #1\n"
      "   bne 1b\n"
      "   bx lr\n");
}

}  // extern "C"
