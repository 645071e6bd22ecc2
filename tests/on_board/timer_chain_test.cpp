// The timer_chain image: timers waiting on their triggers start at the
// time-out of the timer before them in the daisy chain, to the clock, and a
// PWM output's selected edges raise its interrupt; the same block by block
// and with fast-forward.
#include <gtest/gtest.h>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCycle = kPicosPerS / 16'000'000;

TEST(TimerChain, WaitingTimersStartAtTheirTriggersTimeOut) {
  const auto run = expectModesAgree("timer_chain", [](ImageOnBoard& r) { r.board.runFor(ms(8)); });
  const auto& pd0 = run->pins.at("PD0");
  const auto& pd2 = run->pins.at("PD2");
  const auto firstRise = [](const std::vector<Edge>& edges) {
    for (const Edge& e : edges)
      if (e.level == PinLevel::High) return e.time;
    return Picos{0};
  };
  // 0A times out 1599 clocks after it rises; 0B runs 1000 clocks from that
  // clock, and 1A starts high at 0B's time-out, 999 clocks later.
  EXPECT_EQ(firstRise(pd2) - firstRise(pd0), (1599 + 999) * kCycle);
  // 0B ran once although 0A went on timing out.
  EXPECT_EQ(run->read32("oneShotTimeOuts"), 1u);

  // 1A: 1600 clocks a period, high for 1200; an interrupt at each fall.
  const auto high = run->pins.highPulses("PD2", ms(1), ms(8));
  ASSERT_GT(high.size(), 50u);
  for (Picos width : high) EXPECT_EQ(width, 1200 * kCycle);
  size_t falls = 0;
  for (const Edge& e : pd2) falls += e.level == PinLevel::Low && e.time > firstRise(pd2);
  EXPECT_EQ(run->read32("pwmFalls"), falls);
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

}  // namespace
}  // namespace tm4c::testing
