#include "periph/timer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fake_guest_errors.h"

namespace tm4c {
namespace {

using namespace gptm;
using testing::RecordingGuestErrors;

// The interrupt sources a timer raised, each with the system clock cycle.
using Raised = std::vector<std::pair<uint32_t, uint64_t>>;

class TimerTest : public ::testing::Test {
 protected:
  TimerTest() {
    timer.write(IMR, INT_A | INT_B);
    timer.onIrqChange = [this](GpTimer::Half, bool level) {
      if (!level) return;
      const uint32_t ris = timer.read(RIS);
      raised.emplace_back(ris, clock.cycleAt(scheduler.now()));
      timer.write(ICR, ris);
    };
  }
  // Timer A, 32-bit periodic counting down from `ilr`, started at the present cycle.
  void startPeriodic(uint32_t ilr, uint32_t mode = TnMR_PERIODIC) {
    timer.write(TAMR, mode);
    timer.write(TAILR, ilr);
    timer.write(CTL, CTL_TAEN);
  }
  // Runs the clock to cycle `c`, with the events due by then.
  void runTo(uint64_t c) {
    for (int events = 0; clock.cycleAt(scheduler.nextDue()) <= c; ++events) {
      ASSERT_LT(events, 100000) << "events never stop falling due at cycle " << clock.cycles();
      clock.setCycles(clock.cycleAt(scheduler.nextDue()));
      scheduler.runDue(clock.now());
    }
    clock.setCycles(c);
    scheduler.runDue(clock.now());
  }

  SystemClock clock{16'000'000};
  Scheduler scheduler{clock};
  RecordingGuestErrors errors;
  GpTimer timer{"TIMER0", 0x40030000, clock, scheduler, errors};
  Raised raised;
};

TEST_F(TimerTest, ResetValuesAreTheDatasheets) {
  const std::pair<uint32_t, uint32_t> resets[] = {
      {CFG, 0}, {TAMR, 0}, {TBMR, 0}, {CTL, 0}, {TAILR, 0xFFFFFFFF}, {TBILR, 0xFFFF}, {TAMATCHR, 0xFFFFFFFF},
      {TBMATCHR, 0xFFFF}, {TAPR, 0}, {TAR, 0xFFFFFFFF}, {TBR, 0xFFFF}, {TAV, 0xFFFFFFFF}, {TBV, 0xFFFF},
      {RTCPD, 0x7FFF}, {RIS, 0}, {MIS, 0}};
  GpTimer fresh{"TIMER1", 0x40031000, clock, scheduler, errors};
  for (const auto& [offset, value] : resets) EXPECT_EQ(fresh.read(offset), value) << "offset " << offset;
}

// One timer set up, started at cycle 0, and what it raises in its first
// `until` cycles.
struct CountCase {
  const char* name;
  uint32_t cfg;
  uint32_t mode;  // TAMR (or TBMR with `timerB`)
  uint32_t ilr, pr, match, pmr;
  bool timerB;
  uint64_t until;
  Raised expected;
  std::vector<std::pair<uint64_t, uint32_t>> values;  // TnV read at a cycle (before the events of that cycle's end)
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class TimerCounting : public TimerTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(TimerCounting, RaisesItsEventsAtTheirCycles) {
  const CountCase& c = GetParam();
  const bool b = c.timerB;
  timer.write(CFG, c.cfg);
  timer.write(b ? TBMR : TAMR, c.mode);
  timer.write(b ? TBILR : TAILR, c.ilr);
  timer.write(b ? TBPR : TAPR, c.pr);
  timer.write(b ? TBMATCHR : TAMATCHR, c.match);
  timer.write(b ? TBPMR : TAPMR, c.pmr);
  timer.write(CTL, b ? CTL_TBEN : CTL_TAEN);
  for (const auto& [cycle, value] : c.values) {
    runTo(cycle);
    EXPECT_EQ(timer.read(b ? TBV : TAV), value) << "at cycle " << cycle;
    EXPECT_EQ(timer.read(b ? TBR : TAR), value) << "at cycle " << cycle;
  }
  runTo(c.until);
  EXPECT_EQ(raised, c.expected);
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TimerCounting,
    ::testing::Values(
        // ILR + 1 clocks a period; the time-out at the count's 0, the reload a clock later.
        CountCase{"PeriodicDown32", CFG_32_BIT, TnMR_PERIODIC, 99, 0, 0, 0, false, 300,
                  {{INT_TATO, 99}, {INT_TATO, 199}, {INT_TATO, 299}}, {{0, 99}, {50, 49}, {99, 0}, {100, 99}}},
        CountCase{"PeriodicUp32", CFG_32_BIT, TnMR_PERIODIC | TnCDIR, 99, 0, 0, 0, false, 200,
                  {{INT_TATO, 99}, {INT_TATO, 199}}, {{0, 0}, {50, 50}, {100, 0}}},
        CountCase{"OneShotStopsAtItsTimeOut", CFG_32_BIT, TnMR_ONE_SHOT, 9, 0, 0, 0, false, 100,
                  {{INT_TATO, 9}}, {{5, 4}, {50, 0}}},
        // Match at the count 30: 69 clocks after the load.
        CountCase{"MatchCountingDown", CFG_32_BIT, TnMR_PERIODIC | TnMIE, 99, 0, 30, 0, false, 200,
                  {{INT_TAM, 69}, {INT_TATO, 99}, {INT_TAM, 169}, {INT_TATO, 199}}, {}},
        CountCase{"MatchCountingUp", CFG_32_BIT, TnMR_PERIODIC | TnMIE | TnCDIR, 99, 0, 30, 0, false, 100,
                  {{INT_TAM, 30}, {INT_TATO, 99}}, {}},
        CountCase{"TimeOutInterruptDisabled", CFG_32_BIT, TnMR_PERIODIC | TnMIE | TnCINTD, 99, 0, 30, 0, false, 100,
                  {{INT_TAM, 69}}, {}},
        // A true prescaler counting down: (ILR + 1) x (PR + 1) clocks, the
        // prescaler in TnV bits 23:16.
        CountCase{"PrescaledDown16", CFG_16_BIT, TnMR_PERIODIC, 9, 3, 0, 0, false, 80,
                  {{INT_TATO, 39}, {INT_TATO, 79}}, {{0, 0x00030009}, {5, 0x00020008}, {39, 0}}},
        CountCase{"PrescaledDown16TimerB", CFG_16_BIT, TnMR_PERIODIC | TnMIE, 9, 3, 2, 1, true, 40,
                  {{INT_TBM, 30}, {INT_TBTO, 39}}, {{0, 0x00030009}}},
        // Counting up the prescaler extends the count: to PR << 16 | ILR.
        CountCase{"PrescalerExtendsUp16", CFG_16_BIT, TnMR_ONE_SHOT | TnCDIR, 0x0002, 1, 0, 0, false, 70000,
                  {{INT_TATO, 0x10002}}, {{0x10000, 0x00010000}}},
        // 16-bit mode keeps only ILR's low half.
        CountCase{"SixteenBitIgnoresTheUpperHalf", CFG_16_BIT, TnMR_ONE_SHOT, 0x12340009, 0, 0, 0, false, 100,
                  {{INT_TATO, 9}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimerTest, AFrequencyChangeMovesTheEventButNotTheCount) {
  startPeriodic(999);
  runTo(500);
  clock.setHz(120'000'000);
  timer.clockChanged();
  runTo(1000);
  EXPECT_EQ(raised, (Raised{{INT_TATO, 999}}));
}

TEST_F(TimerTest, DisablingFreezesTheCountAndEnablingReloadsIt) {
  startPeriodic(99);
  runTo(40);
  timer.write(CTL, 0);
  runTo(500);
  EXPECT_EQ(timer.read(TAV), 59u);
  EXPECT_TRUE(raised.empty());
  timer.write(CTL, CTL_TAEN);
  EXPECT_EQ(timer.read(TAV), 99u);
  runTo(600);
  EXPECT_EQ(raised, (Raised{{INT_TATO, 599}}));
}

TEST_F(TimerTest, IntervalLoadCountingDownReloadsAtOnceOrAtTheTimeOut) {
  startPeriodic(99);
  runTo(10);
  timer.write(TAILR, 49);
  EXPECT_EQ(timer.read(TAV), 49u);
  runTo(59);
  timer.write(CTL, 0);
  timer.write(TAMR, TnMR_PERIODIC | TnILD);
  timer.write(CTL, CTL_TAEN);  // reloads 49 at 59
  runTo(70);
  timer.write(TAILR, 9);  // after the next time-out
  runTo(130);
  EXPECT_EQ(raised, (Raised{{INT_TATO, 59}, {INT_TATO, 108}, {INT_TATO, 118}, {INT_TATO, 128}}));
}

TEST_F(TimerTest, UnmodelledModesAreReported) {
  timer.write(TAMR, TnMR_CAPTURE);  // in the 32-bit configuration
  timer.write(TBMR, TnMR_PERIODIC | TnSNAPS);
  timer.write(CFG, CFG_RTC);
  timer.write(CC, CC_ALTCLK);
  timer.write(CFG, CFG_32_BIT);
  timer.write(TAMR, TnMR_PERIODIC | TnWOT);
  timer.write(CTL, CTL_TAEN);  // no timer before this one in the chain
  timer.write(DMAEV, INT_TATO);
  ASSERT_EQ(errors.messages.size(), 6u);
  EXPECT_NE(errors.messages[0].find("need the 16-bit configuration"), std::string::npos);
  EXPECT_NE(errors.messages[1].find("snapshot mode (TnSNAPS) is not modelled"), std::string::npos);
  EXPECT_NE(errors.messages[2].find("RTC mode is not modelled"), std::string::npos);
  EXPECT_NE(errors.messages[3].find("alternate timer clock is not modelled"), std::string::npos);
  EXPECT_NE(errors.messages[4].find("no timer precedes this one in the daisy chain"), std::string::npos);
  EXPECT_NE(errors.messages[5].find("uDMA triggers are not modelled"), std::string::npos);
}

// The daisy chain: this module's 32-bit Timer A triggers the next module's
// Timer A, which in 16-bit mode passes its own time-out on to its Timer B.
// Each waiting timer counts from the clock of the time-out that triggers it.
TEST_F(TimerTest, WaitOnTriggerStartsAtThePreviousTimersTimeOut) {
  GpTimer next{"TIMER1", 0x40031000, clock, scheduler, errors};
  next.chainInput = true;
  timer.onChainTimeout = [&] { next.chainTrigger(); };
  Raised nextRaised;
  next.write(IMR, INT_A | INT_B);
  next.onIrqChange = [&](GpTimer::Half, bool level) {
    if (!level) return;
    const uint32_t ris = next.read(RIS);
    nextRaised.emplace_back(ris, clock.cycleAt(scheduler.now()));
    next.write(ICR, ris);
  };
  next.write(CFG, CFG_16_BIT);
  next.write(TAMR, TnMR_PERIODIC | TnWOT);
  next.write(TAILR, 22);
  next.write(TBMR, TnMR_ONE_SHOT | TnWOT);
  next.write(TBILR, 8);
  next.write(CTL, CTL_TAEN | CTL_TBEN);
  runTo(30);
  EXPECT_EQ(next.read(TAV), 22u);  // enabled, holding its loaded count
  startPeriodic(99);               // at cycle 30: time-outs at 129, 229
  runTo(260);
  EXPECT_EQ(raised, (Raised{{INT_TATO, 129}, {INT_TATO, 229}}));
  // 1A counts from 129, every 23 clocks; 1B runs once, 9 clocks from 1A's
  // first time-out at 151. The second trigger at 229 finds 1A counting and
  // changes nothing.
  const Raised expected{{INT_TATO, 151}, {INT_TBTO, 159}, {INT_TATO, 174}, {INT_TATO, 197},
                        {INT_TATO, 220}, {INT_TATO, 243}};
  EXPECT_EQ(nextRaised, expected);
  EXPECT_EQ(next.read(CTL), CTL_TAEN);
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

// PWM edge events (TnPWMIE): the output's edges at the pin, after TnPWML,
// that TnEVENT selects set CAERIS; period 100 clocks, high for 75.
struct PwmEventCase {
  const char* name;
  uint32_t ctl;  // TAEVENT and TAPWML
  uint32_t mode;
  std::vector<uint64_t> events;  // the cycles CAERIS is raised at
};

void PrintTo(const PwmEventCase& c, std::ostream* os) { *os << c.name; }

class TimerPwmEvents : public TimerTest, public ::testing::WithParamInterface<PwmEventCase> {};

TEST_P(TimerPwmEvents, RaiseTheSelectedEdges) {
  const PwmEventCase& c = GetParam();
  timer.write(CFG, CFG_16_BIT);
  timer.write(TAMR, c.mode);
  timer.write(TAILR, 99);
  timer.write(TAMATCHR, 24);
  // The ADC trigger follows the edge event, not the PWM mode's time-outs.
  timer.write(ADCEV, INT_CAE | INT_TATO);
  std::vector<uint64_t> adcTriggers;
  timer.onAdcTrigger = [&] { adcTriggers.push_back(clock.cycleAt(scheduler.now())); };
  timer.write(CTL, c.ctl | CTL_TAOTE | CTL_TAEN);
  runTo(250);
  Raised expected;
  for (uint64_t cycle : c.events) expected.emplace_back(INT_CAE, cycle);
  EXPECT_EQ(raised, expected);
  EXPECT_EQ(adcTriggers, c.events);
}

constexpr uint32_t kPwmIe = TnMR_PERIODIC | TnAMS | TnPWMIE;
INSTANTIATE_TEST_SUITE_P(
    Edges, TimerPwmEvents,
    ::testing::Values(PwmEventCase{"Rising", EVENT_RISING << CTL_TAEVENT_S, kPwmIe, {100, 200}},
                      PwmEventCase{"Falling", EVENT_FALLING << CTL_TAEVENT_S, kPwmIe, {75, 175}},
                      PwmEventCase{"Both", EVENT_BOTH << CTL_TAEVENT_S, kPwmIe, {75, 100, 175, 200}},
                      PwmEventCase{"RisingOfTheInvertedOutput", EVENT_RISING << CTL_TAEVENT_S | CTL_TAPWML, kPwmIe,
                                   {75, 175}},
                      PwmEventCase{"NoneWithoutPwmIe", EVENT_BOTH << CTL_TAEVENT_S, TnMR_PERIODIC | TnAMS, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// PWM: high from the reload (count ILR) to the clock the count equals
// MATCHR: ILR - MATCHR clocks high of ILR + 1.
TEST_F(TimerTest, PwmOutputIsHighFromReloadToMatch) {
  std::vector<std::pair<uint64_t, bool>> edges;
  timer.ccpOutput(GpTimer::A).onChange([&](bool level) { edges.emplace_back(clock.cycleAt(scheduler.now()), level); });
  timer.write(CFG, CFG_16_BIT);
  timer.write(TAMR, TnMR_PERIODIC | TnAMS);
  timer.write(TAILR, 99);
  timer.write(TAMATCHR, 24);
  timer.write(CTL, CTL_TAEN);
  runTo(250);
  const std::vector<std::pair<uint64_t, bool>> expected{{0, true}, {75, false}, {100, true}, {175, false}, {200, true}};
  EXPECT_EQ(edges, expected);
}

// Edge count down from 3 to MATCHR 0 on rising edges: the third sets CAMRIS
// and stops the timer. Edge time: each rising edge copies the count to TAR.
TEST_F(TimerTest, CaptureModesCountAndTimeTheSelectedEdges) {
  Wire& ccp = timer.ccpInput(GpTimer::A);
  timer.write(IMR, 0);
  timer.write(CFG, CFG_16_BIT);
  timer.write(TAMR, TnMR_CAPTURE);
  timer.write(TAILR, 3);
  timer.write(TAMATCHR, 0);
  timer.write(CTL, CTL_TAEN);
  for (int pulse = 0; pulse < 2; ++pulse) ccp.drive(false), ccp.drive(true);
  EXPECT_EQ(timer.read(TAV), 1u);
  EXPECT_EQ(timer.read(RIS) & INT_CAM, 0u);
  ccp.drive(false), ccp.drive(true);
  EXPECT_EQ(timer.read(RIS) & INT_CAM, INT_CAM);
  EXPECT_EQ(timer.read(CTL) & CTL_TAEN, 0u);

  timer.write(TAMR, TnMR_CAPTURE | TnCMR);
  timer.write(TAILR, 0xFFFF);
  timer.write(CTL, CTL_TAEN);
  runTo(clock.cycles() + 1000);
  ccp.drive(false);
  ccp.drive(true);
  EXPECT_EQ(timer.read(TAR), 0xFFFFu - 1000);
  EXPECT_EQ(timer.read(RIS) & INT_CAE, INT_CAE);
}

}  // namespace
}  // namespace tm4c
