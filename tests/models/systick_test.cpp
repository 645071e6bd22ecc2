// SysTick on its own: the count, the reload, COUNT, the exception request,
// both clock sources, and a clock switch in the middle of a count.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "core/scheduler.h"
#include "cpu/systick.h"
#include "fake_guest_errors.h"

namespace tm4c {
namespace {

class SysTickTest : public ::testing::Test {
 protected:
  SysTickTest() {
    sysTick.onInterrupt = [this] {
      interrupts.push_back(clock.cycles());
      interruptTimes.push_back(scheduler.now());
    };
    clock.onHzChange([this] { sysTick.clockChanged(); });
  }
  // Runs the clock to `cycle`, with the events due by then.
  void runTo(uint64_t cycle) {
    for (;;) {
      const Picos due = scheduler.nextDue();
      if (due == kNever || clock.cycleAt(due) > cycle) break;
      clock.setCycles(std::max(clock.cycles(), clock.cycleAt(due)));
      scheduler.runDue(clock.now());
    }
    clock.setCycles(std::max(clock.cycles(), cycle));
  }
  uint32_t current() { return sysTick.read(SysTick::STCURRENT); }

  testing::RecordingGuestErrors errors;
  SystemClock clock{120'000'000};
  Scheduler scheduler{clock};
  SysTick sysTick{clock, scheduler, errors};
  std::vector<uint64_t> interrupts;  // cycles at which exception 15 was requested
  std::vector<Picos> interruptTimes;
};

constexpr uint32_t kRunOnSystemClock =
    SysTick::STCTRL_ENABLE | SysTick::STCTRL_INTEN | SysTick::STCTRL_CLK_SRC;

TEST_F(SysTickTest, CountsDownFromTheReloadEveryReloadPlusOneCycles) {
  runTo(1000);
  sysTick.write(SysTick::STRELOAD, 99);
  sysTick.write(SysTick::STCTRL, kRunOnSystemClock);  // STCURRENT is 0: the first tick reloads
  const std::pair<uint64_t, uint32_t> expected[] = {
      {1000, 0}, {1001, 99}, {1050, 50}, {1099, 1}, {1100, 0}, {1101, 99}, {1200, 0}, {1201, 99},
  };
  for (const auto& [cycle, value] : expected) {
    runTo(cycle);
    EXPECT_EQ(current(), value) << "at cycle " << cycle;
  }
  EXPECT_EQ(interrupts, (std::vector<uint64_t>{1100, 1200}));
  EXPECT_EQ(sysTick.read(SysTick::STCTRL), kRunOnSystemClock | SysTick::STCTRL_COUNT);
  EXPECT_EQ(sysTick.read(SysTick::STCTRL), kRunOnSystemClock) << "COUNT is cleared by the read";
}

TEST_F(SysTickTest, WritingCurrentClearsItAndCountAndRestartsTheCount) {
  sysTick.write(SysTick::STRELOAD, 9);
  sysTick.write(SysTick::STCTRL, kRunOnSystemClock);
  runTo(25);  // zeros at 10 and 20
  sysTick.write(SysTick::STCURRENT, 0x123);
  EXPECT_EQ(current(), 0u);
  EXPECT_FALSE(sysTick.read(SysTick::STCTRL) & SysTick::STCTRL_COUNT);
  runTo(26);
  EXPECT_EQ(current(), 9u) << "reloaded on the next tick";
  runTo(40);
  EXPECT_EQ(interrupts, (std::vector<uint64_t>{10, 20, 35}));
}

TEST_F(SysTickTest, ReloadOfZeroStopsTheCounterWithoutARequest) {
  sysTick.write(SysTick::STRELOAD, 0);
  sysTick.write(SysTick::STCTRL, kRunOnSystemClock);
  runTo(10'000);
  EXPECT_EQ(current(), 0u);
  EXPECT_TRUE(interrupts.empty());
  EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(SysTickTest, DisabledCounterHoldsItsValueAndInteruptsNeedInten) {
  sysTick.write(SysTick::STRELOAD, 999);
  sysTick.write(SysTick::STCTRL, SysTick::STCTRL_ENABLE | SysTick::STCTRL_CLK_SRC);  // no INTEN
  runTo(1500);  // zero at 1000
  EXPECT_TRUE(interrupts.empty());
  EXPECT_EQ(sysTick.read(SysTick::STCTRL) & SysTick::STCTRL_COUNT, SysTick::STCTRL_COUNT);
  sysTick.write(SysTick::STCTRL, SysTick::STCTRL_CLK_SRC);
  const uint32_t held = current();
  EXPECT_EQ(held, 999u - 499u);
  runTo(5000);
  EXPECT_EQ(current(), held);
  sysTick.write(SysTick::STCTRL, kRunOnSystemClock);
  runTo(5000 + held + 1);
  EXPECT_EQ(interrupts, (std::vector<uint64_t>{5000 + held}));
}

// CLK_SRC 0: PIOSC/4, 4 MHz, whatever the system clock.
TEST_F(SysTickTest, PioscQuarterCountsEvery250NsAtAnySystemClock) {
  sysTick.write(SysTick::STRELOAD, 3);  // period 4 ticks: 1 us
  sysTick.write(SysTick::STCTRL, SysTick::STCTRL_ENABLE | SysTick::STCTRL_INTEN);
  runTo(clock.cycleAt(3 * kPicosPerUs) + 1);
  clock.setHz(16'000'000);
  runTo(clock.cycleAt(5 * kPicosPerUs) + 1);
  // The first tick reloads (at 250 ns), zeros every 1 us after 1 us.
  EXPECT_EQ(interruptTimes, (std::vector<Picos>{kPicosPerUs, 2 * kPicosPerUs, 3 * kPicosPerUs, 4 * kPicosPerUs,
                                       5 * kPicosPerUs}));
}

// On the system clock a tick is a cycle: a clock switch moves the request in
// time, not in cycles.
TEST_F(SysTickTest, SystemClockSwitchKeepsTheCountInCycles) {
  sysTick.write(SysTick::STRELOAD, 1199);
  sysTick.write(SysTick::STCTRL, kRunOnSystemClock);
  runTo(600);
  clock.setHz(16'000'000);
  runTo(2500);
  EXPECT_EQ(interrupts, (std::vector<uint64_t>{1200, 2400}));
  EXPECT_EQ(clock.timeOfCycle(1200), clock.timeOfCycle(600) + 600 * kPicosPerS / 16'000'000);
}

// A loop polling STCTRL for COUNT reads nothing a read changes until the
// transition: it may be skipped up to the event. STCURRENT never.
TEST_F(SysTickTest, ControlReadIsPureOnlyWhileCountIsClear) {
  sysTick.write(SysTick::STRELOAD, 99);
  sysTick.write(SysTick::STCTRL, SysTick::STCTRL_ENABLE | SysTick::STCTRL_CLK_SRC);
  EXPECT_TRUE(sysTick.readIsPure(SysTick::STCTRL));
  EXPECT_TRUE(sysTick.readIsPure(SysTick::STRELOAD));
  EXPECT_FALSE(sysTick.readIsPure(SysTick::STCURRENT));
  clock.setCycles(150);  // past the zero at 100, its event not yet run
  EXPECT_FALSE(sysTick.readIsPure(SysTick::STCTRL));
  EXPECT_TRUE(sysTick.read(SysTick::STCTRL) & SysTick::STCTRL_COUNT);
  scheduler.runDue(clock.now());
  EXPECT_FALSE(sysTick.read(SysTick::STCTRL) & SysTick::STCTRL_COUNT) << "already seen by the read at 150";
}

}  // namespace
}  // namespace tm4c
