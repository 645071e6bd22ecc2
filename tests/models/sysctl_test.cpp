#include "periph/sysctl.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "fake_guest_errors.h"

namespace tm4c {
namespace {

using namespace sysctl;
using testing::RecordingGuestErrors;

constexpr uint32_t kMHz = 1'000'000;

// MEMTIM0 with the same timing for flash and EEPROM.
constexpr uint32_t memoryTiming(uint32_t waitStates, bool bankClockEdge, uint32_t bankClockHighTime) {
  return MEMTIM0_FWS.put(waitStates) | (bankClockEdge ? MEMTIM0_FBCE : 0) |
         MEMTIM0_FBCHT.put(bankClockHighTime) | MEMTIM0_EWS.put(waitStates) |
         (bankClockEdge ? MEMTIM0_EBCE : 0) | MEMTIM0_EBCHT.put(bankClockHighTime);
}
constexpr uint32_t kTimingFor120MHz = memoryTiming(5, false, 6);

class SysCtlTest : public ::testing::Test {
 protected:
  SysCtlTest() {
    sysctl.onClockChange = [this](uint32_t hz) { clockChanges.push_back(hz); };
  }

  // Runs the board for `span` of virtual time, with no processor.
  void runFor(Picos span) {
    Picos until = scheduler.now() + span;
    clock.advance(clock.cycleAt(until) - clock.cycles());
    scheduler.runDue(until);
  }

  void startCrystal() {
    sysctl.write(MOSCCTL, MOSCCTL_OSCRNG);
    runFor(SysCtl::kMoscStartupTime);
  }

  // 25 MHz / 5 * 48 = 240 MHz.
  void startPllLockAt240MHz() {
    sysctl.write(RSCLKCFG, RSCLKCFG_PLLSRC.put(SOURCE_MOSC));
    sysctl.write(PLLFREQ1, PLLFREQ1_N.put(4) | PLLFREQ1_Q.put(0));
    sysctl.write(PLLFREQ0, PLLFREQ0_MINT.put(48) | PLLFREQ0_PLLPWR);
  }

  void lockPllAt240MHz() {
    startCrystal();
    startPllLockAt240MHz();
    runFor(SysCtl::kPllLockTime);
  }

  void switchToPll(uint32_t psysdiv) {
    sysctl.write(RSCLKCFG, RSCLKCFG_PLLSRC.put(SOURCE_MOSC) | RSCLKCFG_PSYSDIV.put(psysdiv) |
                               RSCLKCFG_USEPLL | RSCLKCFG_MEMTIMU);
  }

  bool reported(const std::string& text) const {
    for (const std::string& m : errors.messages) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  }

  SystemClock clock{SysCtl::kPioscHz};
  Scheduler scheduler{clock};
  RecordingGuestErrors errors;
  SysCtl sysctl{clock, scheduler, errors};
  std::vector<uint32_t> clockChanges;
};

TEST_F(SysCtlTest, ReachesOneHundredTwentyMegahertzFromTheCrystalThroughThePll) {
  sysctl.write(MOSCCTL, MOSCCTL_OSCRNG);
  runFor(SysCtl::kMoscStartupTime - 1);
  EXPECT_FALSE(sysctl.read(RIS) & RIS_MOSCPUPRIS);
  runFor(1);
  EXPECT_TRUE(sysctl.read(RIS) & RIS_MOSCPUPRIS);

  startPllLockAt240MHz();
  sysctl.write(MEMTIM0, kTimingFor120MHz);
  runFor(SysCtl::kPllLockTime - 1);
  EXPECT_EQ(sysctl.read(PLLSTAT), 0u);
  EXPECT_FALSE(sysctl.read(RIS) & RIS_PLLLRIS);
  runFor(1);
  EXPECT_EQ(sysctl.read(PLLSTAT), PLLSTAT_LOCK);
  EXPECT_TRUE(sysctl.read(RIS) & RIS_PLLLRIS);

  switchToPll(1);
  EXPECT_EQ(clock.hz(), 120 * kMHz);
  EXPECT_EQ(clockChanges, std::vector<uint32_t>{120 * kMHz});
  EXPECT_EQ(errors.messages, std::vector<std::string>{});
}

TEST_F(SysCtlTest, WritingOnesToMiscClearsThoseRawInterruptBits) {
  lockPllAt240MHz();
  ASSERT_EQ(sysctl.read(RIS), RIS_MOSCPUPRIS | RIS_PLLLRIS);
  sysctl.write(MISC, RIS_PLLLRIS);
  EXPECT_EQ(sysctl.read(RIS), RIS_MOSCPUPRIS);
}

TEST_F(SysCtlTest, RefusesToSwitchToThePllBeforeItLocks) {
  startCrystal();
  startPllLockAt240MHz();
  sysctl.write(MEMTIM0, kTimingFor120MHz);
  switchToPll(1);
  EXPECT_TRUE(reported("not locked"));
  EXPECT_EQ(clock.hz(), SysCtl::kPioscHz);
  EXPECT_TRUE(clockChanges.empty());
}

TEST_F(SysCtlTest, PllThatNeverLocksStaysUnlockedForEver) {
  sysctl.setPllNeverLocks(true);
  lockPllAt240MHz();
  runFor(1000 * SysCtl::kPllLockTime);
  EXPECT_EQ(sysctl.read(PLLSTAT), 0u);
  EXPECT_FALSE(sysctl.read(RIS) & RIS_PLLLRIS);
}

TEST_F(SysCtlTest, NewFrequencyRelocksThePll) {
  lockPllAt240MHz();
  sysctl.write(RSCLKCFG, RSCLKCFG_PLLSRC.put(SOURCE_MOSC) | RSCLKCFG_NEWFREQ);
  EXPECT_EQ(sysctl.read(PLLSTAT), 0u);
  EXPECT_EQ(sysctl.read(RSCLKCFG) & RSCLKCFG_NEWFREQ, 0u);
  runFor(SysCtl::kPllLockTime);
  EXPECT_EQ(sysctl.read(PLLSTAT), PLLSTAT_LOCK);
}

TEST_F(SysCtlTest, PllFedFromACrystalThatHasNotStartedDoesNotLock) {
  startPllLockAt240MHz();
  runFor(SysCtl::kPllLockTime);
  EXPECT_EQ(sysctl.read(PLLSTAT), 0u);
  EXPECT_TRUE(reported("before it has started"));
}

TEST_F(SysCtlTest, CrystalPoweredInTheLowRangeDoesNotStart) {
  sysctl.write(MOSCCTL, 0);
  runFor(10 * SysCtl::kMoscStartupTime);
  EXPECT_FALSE(sysctl.read(RIS) & RIS_MOSCPUPRIS);
  EXPECT_TRUE(reported("OSCRNG"));
}

TEST_F(SysCtlTest, RunsFromTheCrystalDividedByOsysdivOnceItHasStarted) {
  uint32_t fromCrystal = RSCLKCFG_OSCSRC.put(SOURCE_MOSC) | RSCLKCFG_OSYSDIV.put(1);
  sysctl.write(RSCLKCFG, fromCrystal);
  EXPECT_TRUE(reported("has not started"));
  EXPECT_EQ(clock.hz(), SysCtl::kPioscHz);

  errors.messages.clear();
  startCrystal();
  sysctl.write(RSCLKCFG, fromCrystal);
  EXPECT_EQ(clock.hz(), 12'500'000u);
  EXPECT_EQ(clockChanges, std::vector<uint32_t>{12'500'000});
  EXPECT_EQ(errors.messages, std::vector<std::string>{});
}

TEST_F(SysCtlTest, PoweredPllKeepsItsFrequencyUntilNewfreq) {
  lockPllAt240MHz();
  sysctl.write(PLLFREQ0, PLLFREQ0_MINT.put(40) | PLLFREQ0_PLLPWR);  // 200 MHz, staged
  sysctl.write(PLLFREQ1, PLLFREQ1_N.put(4));
  runFor(SysCtl::kPllLockTime);
  EXPECT_EQ(sysctl.read(PLLSTAT), PLLSTAT_LOCK) << "still locked at its old frequency";
  EXPECT_EQ(sysctl.read(PLLFREQ0), PLLFREQ0_MINT.put(40) | PLLFREQ0_PLLPWR) << "the register reads as written";
  sysctl.write(MEMTIM0, kTimingFor120MHz);
  switchToPll(1);
  EXPECT_EQ(clock.hz(), 120 * kMHz) << "240 MHz / 2: the staged MINT is not in use";
  EXPECT_TRUE(reported("has not taken")) << ::testing::PrintToString(errors.messages);

  // Off the PLL, NEWFREQ makes it take the staged values and lock again.
  errors.messages.clear();
  sysctl.write(RSCLKCFG, RSCLKCFG_PLLSRC.put(SOURCE_MOSC) | RSCLKCFG_OSCSRC.put(SOURCE_MOSC));
  sysctl.write(RSCLKCFG, sysctl.read(RSCLKCFG) | RSCLKCFG_NEWFREQ);
  EXPECT_EQ(sysctl.read(PLLSTAT), 0u);
  EXPECT_EQ(sysctl.read(RSCLKCFG) & RSCLKCFG_NEWFREQ, 0u) << "NEWFREQ is an action, it reads 0";
  runFor(SysCtl::kPllLockTime);
  EXPECT_EQ(sysctl.read(PLLSTAT), PLLSTAT_LOCK);
  switchToPll(1);
  EXPECT_EQ(clock.hz(), 100 * kMHz);
  EXPECT_EQ(errors.messages, std::vector<std::string>{});
}

// Powering the PLL up takes PLLFREQ0/1 as they are; the stricter reading of
// the datasheet waits for NEWFREQ there too.
TEST_F(SysCtlTest, PllPoweredUpLocksAtOnceOrUnderTheStricterReadingOnlyAfterNewfreq) {
  for (bool strict : {false, true}) {
    sysctl.reset();
    errors.messages.clear();
    sysctl.setNewFreqAtPowerUp(strict);
    startCrystal();
    startPllLockAt240MHz();
    runFor(SysCtl::kPllLockTime);
    EXPECT_EQ(sysctl.read(PLLSTAT), strict ? 0u : PLLSTAT_LOCK) << "strict " << strict;
    sysctl.write(RSCLKCFG, RSCLKCFG_PLLSRC.put(SOURCE_MOSC) | RSCLKCFG_NEWFREQ);
    runFor(SysCtl::kPllLockTime);
    EXPECT_EQ(sysctl.read(PLLSTAT), PLLSTAT_LOCK) << "strict " << strict;
    sysctl.write(MEMTIM0, kTimingFor120MHz);
    switchToPll(1);
    EXPECT_EQ(clock.hz(), 120 * kMHz) << "strict " << strict;
    EXPECT_EQ(errors.messages, std::vector<std::string>{}) << "strict " << strict;
  }
}

TEST_F(SysCtlTest, FlashTimingTakesEffectOnlyThroughMemtimu) {
  lockPllAt240MHz();
  sysctl.write(MEMTIM0, kTimingFor120MHz);
  sysctl.write(RSCLKCFG, RSCLKCFG_PLLSRC.put(SOURCE_MOSC) | RSCLKCFG_PSYSDIV.put(1) | RSCLKCFG_USEPLL);
  EXPECT_TRUE(reported("flash would misread at 120 MHz"));
  EXPECT_TRUE(reported("MEMTIMU did not apply it"));
}

// A PLL of 25 MHz / 5 * MINT divided by PSYSDIV + 1, with MEMTIM0 as given.
struct TimingCase {
  uint32_t mint;
  uint32_t psysdiv;
  uint32_t memtim0;
  const char* expectedError;  // nullptr: none
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << std::hex << "MEMTIM0_" << c.memtim0 << "_PSYSDIV_" << std::dec << c.psysdiv; }

class SysCtlFlashTiming : public SysCtlTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(SysCtlFlashTiming, ReportsMemoryTimingThatIsNotATableRowServingTheNewFrequency) {
  const TimingCase& c = GetParam();
  startCrystal();
  sysctl.write(RSCLKCFG, RSCLKCFG_PLLSRC.put(SOURCE_MOSC));
  sysctl.write(PLLFREQ1, PLLFREQ1_N.put(4));
  sysctl.write(PLLFREQ0, PLLFREQ0_MINT.put(c.mint) | PLLFREQ0_PLLPWR);
  runFor(SysCtl::kPllLockTime);
  sysctl.write(MEMTIM0, c.memtim0);
  switchToPll(c.psysdiv);
  EXPECT_EQ(clock.hz(), 5 * kMHz * c.mint / (c.psysdiv + 1));
  if (c.expectedError) {
    EXPECT_TRUE(reported(c.expectedError)) << ::testing::PrintToString(errors.messages);
  } else {
    EXPECT_EQ(errors.messages, std::vector<std::string>{});
  }
}

constexpr uint32_t withEepromWaitStates(uint32_t memtim0, uint32_t waitStates) {
  return (memtim0 & ~MEMTIM0_EWS.mask()) | MEMTIM0_EWS.put(waitStates);
}
constexpr uint32_t withEepromHighTime(uint32_t memtim0, uint32_t highTime) {
  return (memtim0 & ~MEMTIM0_EBCHT.mask()) | MEMTIM0_EBCHT.put(highTime);
}

INSTANTIATE_TEST_SUITE_P(
    SysCtlFrequencies, SysCtlFlashTiming,
    ::testing::Values(
        TimingCase{48, 1, memoryTiming(5, false, 6), nullptr},  // 120 MHz
        TimingCase{48, 1, memoryTiming(4, false, 6), "flash would misread at 120 MHz"},
        TimingCase{48, 1, memoryTiming(5, false, 5), "flash would misread at 120 MHz"},
        TimingCase{48, 1, withEepromWaitStates(memoryTiming(5, false, 6), 4), "EEPROM would misread at 120 MHz"},
        TimingCase{40, 1, memoryTiming(4, false, 5), nullptr},  // 100 MHz
        TimingCase{40, 1, memoryTiming(3, false, 5), "flash would misread at 100 MHz"},
        TimingCase{48, 2, memoryTiming(3, false, 4), nullptr},  // 80 MHz
        TimingCase{48, 2, memoryTiming(2, false, 4), "flash would misread at 80 MHz"},
        TimingCase{48, 3, memoryTiming(2, false, 3), nullptr},  // 60 MHz
        TimingCase{48, 3, memoryTiming(1, false, 3), "flash would misread at 60 MHz"},
        TimingCase{48, 4, memoryTiming(1, false, 2), "flash would misread at 48 MHz"},
        TimingCase{48, 5, memoryTiming(1, false, 2), nullptr},  // 40 MHz
        TimingCase{48, 5, memoryTiming(0, true, 0), "flash would misread at 40 MHz"},
        TimingCase{48, 5, memoryTiming(5, false, 6), nullptr},  // more is slower, not wrong
        TimingCase{48, 0, memoryTiming(5, false, 6), "above the chip's 120 MHz"},  // 240 MHz
        // Every field of the row counts: the bank clock edge and high time too.
        TimingCase{48, 1, memoryTiming(5, true, 6), "flash would misread at 120 MHz"},
        TimingCase{48, 1, memoryTiming(5, false, 6) | MEMTIM0_EBCE, "EEPROM would misread at 120 MHz"},
        TimingCase{48, 1, withEepromHighTime(memoryTiming(5, false, 6), 5), "EEPROM would misread at 120 MHz"},
        TimingCase{48, 1, memoryTiming(5, false, 7), "flash would misread at 120 MHz"},
        TimingCase{48, 2, memoryTiming(5, false, 4), "flash would misread at 80 MHz"},  // rows mixed
        TimingCase{48, 14, memoryTiming(0, true, 0), nullptr},                          // 16 MHz
        TimingCase{48, 14, memoryTiming(0, false, 0), "flash would misread at 16 MHz"},
        TimingCase{48, 14, memoryTiming(1, true, 2), "flash would misread at 16 MHz"}));

TEST_F(SysCtlTest, ReturnsToTheInternalOscillatorOnReset) {
  lockPllAt240MHz();
  sysctl.write(MEMTIM0, kTimingFor120MHz);
  switchToPll(1);
  sysctl.reset();
  EXPECT_EQ(clock.hz(), SysCtl::kPioscHz);
  EXPECT_EQ(clockChanges, (std::vector<uint32_t>{120 * kMHz, SysCtl::kPioscHz}));
  EXPECT_EQ(sysctl.read(PLLSTAT), 0u);
}

struct GatingCase {
  const char* module;
  uint32_t rcgc;
  uint32_t pr;
  uint32_t enabled;
  bool (SysCtl::*clocked)(unsigned) const;
  unsigned instances;
};

void PrintTo(const GatingCase& c, std::ostream* os) { *os << c.module; }

class SysCtlGating : public SysCtlTest, public ::testing::WithParamInterface<GatingCase> {};

TEST_P(SysCtlGating, RunModeGatingClocksExactlyTheChosenModulesAndPrReportsThemReady) {
  const GatingCase& c = GetParam();
  EXPECT_EQ(sysctl.read(c.pr), 0u);
  sysctl.write(c.rcgc, c.enabled);
  EXPECT_EQ(sysctl.read(c.rcgc), c.enabled);
  EXPECT_EQ(sysctl.read(c.pr), c.enabled);
  for (unsigned i = 0; i < c.instances + 2; ++i) {
    EXPECT_EQ((sysctl.*c.clocked)(i), ((c.enabled >> i) & 1) != 0) << c.module << " " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SysCtlModules, SysCtlGating,
    ::testing::Values(GatingCase{"GPIO A, K, N", RCGCGPIO, PRGPIO, 0x1201, &SysCtl::gpioClocked, 15},
                      GatingCase{"GPIO J", RCGCGPIO, PRGPIO, 1u << 8, &SysCtl::gpioClocked, 15},
                      GatingCase{"UART 0, 2", RCGCUART, PRUART, 0x05, &SysCtl::uartClocked, 8}));

struct RegisterValue {
  const char* name;
  uint32_t offset;
  uint32_t value;
};

void PrintTo(const RegisterValue& c, std::ostream* os) { *os << c.name; }

class SysCtlResetValue : public SysCtlTest, public ::testing::WithParamInterface<RegisterValue> {};

TEST_P(SysCtlResetValue, HoldsItsResetValueAtPowerOnAndAfterReset) {
  const RegisterValue& r = GetParam();
  EXPECT_EQ(sysctl.read(r.offset), r.value) << r.name << " at power-on";

  lockPllAt240MHz();
  sysctl.write(MEMTIM0, kTimingFor120MHz);
  switchToPll(1);
  sysctl.write(RCGCGPIO, 0x7FFF);
  sysctl.write(RCGCUART, 0xFF);
  sysctl.write(RESC, 0);
  sysctl.write(DSCLKCFG, 0x00300000);
  sysctl.reset();
  EXPECT_EQ(sysctl.read(r.offset), r.value) << r.name << " after reset";
}

INSTANTIATE_TEST_SUITE_P(SysCtlRegisters, SysCtlResetValue,
    ::testing::Values(RegisterValue{"DID0", DID0, 0x100A0002}, RegisterValue{"DID1", DID1, 0x101FC02E},
                      RegisterValue{"RIS", RIS, 0}, RegisterValue{"RESC", RESC, RESC_POR},
                      RegisterValue{"MOSCCTL", MOSCCTL, 0xC}, RegisterValue{"RSCLKCFG", RSCLKCFG, 0},
                      RegisterValue{"MEMTIM0", MEMTIM0, 0x00300030}, RegisterValue{"DSCLKCFG", DSCLKCFG, 0},
                      RegisterValue{"PLLFREQ0", PLLFREQ0, 0}, RegisterValue{"PLLFREQ1", PLLFREQ1, 0},
                      RegisterValue{"PLLSTAT", PLLSTAT, 0}, RegisterValue{"PPGPIO", PPGPIO, 0x7FFF},
                      RegisterValue{"PPUART", PPUART, 0xFF}, RegisterValue{"RCGCGPIO", RCGCGPIO, 0},
                      RegisterValue{"RCGCUART", RCGCUART, 0}, RegisterValue{"PRGPIO", PRGPIO, 0},
                      RegisterValue{"RCGCHIB", RCGCHIB, 1}),
    [](const ::testing::TestParamInfo<RegisterValue>& info) { return std::string(info.param.name); });

// A register's offset as the guest error spells it.
struct Offset {
  uint32_t offset;
  const char* spelled;
};

void PrintTo(const Offset& c, std::ostream* os) { *os << c.spelled; }

class SysCtlReadOnly : public SysCtlTest, public ::testing::WithParamInterface<Offset> {};

TEST_P(SysCtlReadOnly, WriteIsReportedAndChangesNothing) {
  const Offset& r = GetParam();
  uint32_t before = sysctl.read(r.offset);
  sysctl.write(r.offset, 0x5A5A5A5A);
  EXPECT_TRUE(reported("read-only register at offset " + std::string(r.spelled)));
  EXPECT_EQ(sysctl.read(r.offset), before);
}

INSTANTIATE_TEST_SUITE_P(SysCtlRegisters, SysCtlReadOnly,
                         ::testing::Values(Offset{DID0, "0x000"}, Offset{DID1, "0x004"}, Offset{RIS, "0x050"},
                                           Offset{PLLSTAT, "0x168"}, Offset{PPGPIO, "0x308"},
                                           Offset{PRGPIO, "0xA08"}));

class SysCtlUnknownOffset : public SysCtlTest, public ::testing::WithParamInterface<Offset> {};

TEST_P(SysCtlUnknownOffset, ReadAndWriteAreReportedWithTheOffset) {
  const Offset& r = GetParam();
  EXPECT_EQ(sysctl.read(r.offset), 0u);
  sysctl.write(r.offset, 1);
  ASSERT_EQ(errors.messages.size(), 2u);
  for (const std::string& m : errors.messages) {
    EXPECT_NE(m.find("unknown register at offset " + std::string(r.spelled)), std::string::npos) << m;
  }
  EXPECT_EQ(clock.hz(), SysCtl::kPioscHz);
}

// PIOSCCAL (not modelled), a word past the PR block, a misaligned access
// inside RSCLKCFG.
INSTANTIATE_TEST_SUITE_P(SysCtlOffsets, SysCtlUnknownOffset,
                         ::testing::Values(Offset{0x150, "0x150"},
                                           Offset{0xB00, "0xB00"}, Offset{0x0B2, "0x0B2"}));

}  // namespace
}  // namespace tm4c
