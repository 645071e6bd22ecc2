#include "periph/watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_guest_errors.h"
#include "run_events.h"

namespace tm4c {
namespace {

using namespace wdt;
using testing::RecordingGuestErrors;

// Watchdog 0 on a 16 MHz system clock and Watchdog 1 on PIOSC, with the
// cycles of their time-outs' interrupts and resets recorded.
class WatchdogTest : public ::testing::Test {
 protected:
  WatchdogTest() {
    dog0.onIrqChange = [this](bool level) {
      if (level) interrupts.push_back(clock.cycleAt(scheduler.now()));
    };
    dog0.onReset = [this] { resets.push_back(clock.cycleAt(scheduler.now())); };
  }
  void runTo(uint64_t c) { testing::runEventsTo(clock, scheduler, c); }

  SystemClock clock{16'000'000};
  Scheduler scheduler{clock};
  RecordingGuestErrors errors;
  Watchdog dog0{"WATCHDOG0", 0x40000000, Watchdog::Clock::System, clock, scheduler, errors};
  Watchdog dog1{"WATCHDOG1", 0x40001000, Watchdog::Clock::Piosc, clock, scheduler, errors};
  std::vector<uint64_t> interrupts, resets;
};

TEST_F(WatchdogTest, FirstTimeOutInterruptsAndTheSecondUnclearedResets) {
  dog0.write(LOAD, 100);
  dog0.write(CTL, CTL_INTEN | CTL_RESEN);
  runTo(50);
  EXPECT_EQ(dog0.read(VALUE), 50u);
  runTo(250);
  // 0 is reached LOAD clocks after the load; the reload takes one more clock.
  EXPECT_EQ(interrupts, std::vector<uint64_t>{100});
  ASSERT_FALSE(resets.empty());
  EXPECT_EQ(resets.front(), 201u) << "the chip resets here; unreset, the watchdog asserts it at every time-out";
  EXPECT_TRUE(errors.messages.empty());
}

TEST_F(WatchdogTest, ClearingTheInterruptReloadsAndPostponesTheReset) {
  dog0.write(LOAD, 100);
  dog0.write(CTL, CTL_INTEN | CTL_RESEN);
  runTo(150);
  dog0.write(ICR, 1);
  EXPECT_EQ(dog0.read(VALUE), 100u);
  EXPECT_EQ(dog0.read(RIS), 0u);
  runTo(400);
  EXPECT_EQ(interrupts, (std::vector<uint64_t>{100, 250}));
  ASSERT_FALSE(resets.empty());
  EXPECT_EQ(resets.front(), 351u);
}

TEST_F(WatchdogTest, LockedRegistersIgnoreWritesAndSaySo) {
  dog0.write(LOAD, 100);
  dog0.write(LOCK, 0);
  EXPECT_EQ(dog0.read(LOCK), LOCK_LOCKED);
  dog0.write(LOAD, 5);
  EXPECT_EQ(dog0.read(LOAD), 100u);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("LOCK is locked"), std::string::npos) << errors.messages[0];
  dog0.write(LOCK, LOCK_UNLOCK);
  EXPECT_EQ(dog0.read(LOCK), 0u);
  dog0.write(LOAD, 5);
  EXPECT_EQ(dog0.read(LOAD), 5u);
}

TEST_F(WatchdogTest, InterruptEnableStaysSetUntilReset) {
  dog0.write(CTL, CTL_INTEN);
  dog0.write(CTL, 0);
  EXPECT_EQ(dog0.read(CTL), CTL_INTEN);
  dog0.reset();
  EXPECT_EQ(dog0.read(CTL), 0u);
  EXPECT_EQ(dog0.read(VALUE), 0xFFFFFFFFu);
}

TEST_F(WatchdogTest, NonMaskableTypeRaisesTheNmiNotTheInterruptLine) {
  int nmis = 0;
  dog0.onNmi = [&] { ++nmis; };
  dog0.write(LOAD, 10);
  dog0.write(CTL, CTL_INTEN | CTL_INTTYPE);
  runTo(100);
  EXPECT_EQ(nmis, 1);
  EXPECT_TRUE(interrupts.empty());
  EXPECT_EQ(dog0.read(MIS), RIS_WDTRIS);
}

// Watchdog 1 counts PIOSC whatever the system clock, and a write crosses into
// that clock's domain: WRC reads 0 until it has.
TEST_F(WatchdogTest, WatchdogOneCountsPioscAndShowsWriteCompletion) {
  clock.setHz(120'000'000);
  EXPECT_EQ(dog1.read(CTL), CTL_WRC);
  dog1.write(LOAD, 1000);
  EXPECT_EQ(dog1.read(CTL) & CTL_WRC, 0u);
  const Picos pioscClock = kPicosPerS / Watchdog::kPioscHz;
  runTo(clock.cycleAt(scheduler.now() + Watchdog::kWriteCompletionClocks * pioscClock) - 1);
  EXPECT_EQ(dog1.read(CTL) & CTL_WRC, 0u);
  runTo(clock.cycleAt(scheduler.now() + pioscClock));
  EXPECT_EQ(dog1.read(CTL), CTL_WRC);
  dog1.write(CTL, CTL_RESEN);
  const Picos started = scheduler.now();
  dog1.write(LOAD, 1000);
  ASSERT_EQ(errors.messages.size(), 1u) << "the second write came before WRC";
  runTo(clock.cycleAt(started + 500 * pioscClock));
  EXPECT_NEAR(dog1.peek(VALUE), 500u, 1u);
}

}  // namespace
}  // namespace tm4c
