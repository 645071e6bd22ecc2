// The timer_toggle image: timer interrupts toggling pins at exact periods,
// counted in system clock cycles (16 MHz: 62.5 ns), and a loop polling TAV,
// the same block by block and with fast-forward.
#include <gtest/gtest.h>

#include <vector>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCycle = kPicosPerS / 16'000'000;

// Times between successive edges to `level`, after the first edge (the pin
// becoming an output, low).
std::vector<Picos> intervals(const std::vector<Edge>& edges, PinLevel level) {
  std::vector<Picos> between;
  Picos last = kNever;
  for (size_t i = 1; i < edges.size(); ++i) {
    const Edge& e = edges[i];
    if (e.level != level) continue;
    if (last != kNever) between.push_back(e.time - last);
    last = e.time;
  }
  return between;
}

TEST(TimerToggle, PinsMoveAtTheTimersPeriodsToTheCycleInBothModes) {
  const auto run = expectModesAgree("timer_toggle", [](ImageOnBoard& r) { r.board.runFor(ms(30)); });
  const PinRecord& pins = run->pins;

  // Phase 1: every toggle of PN0 one 16000-clock period after the one before.
  const auto& pn0 = pins.at("PN0");
  ASSERT_EQ(pn0.size(), 11u) << "made an output, then toggled ten times";
  for (size_t i = 2; i < pn0.size(); ++i) EXPECT_EQ(pn0[i].time - pn0[i - 1].time, 16000 * kCycle) << "edge " << i;

  // Phase 2: PN1 rises at the match and falls at the time-out, 400 counts of
  // 25 clocks apart; high from the count 199 (x 25 clocks) to 0, plus the
  // handler's longer path to the falling edge.
  EXPECT_EQ(run->read32("periods1"), 10u);
  EXPECT_EQ(intervals(pins.at("PN1"), PinLevel::High), std::vector<Picos>(9, 10000 * kCycle));
  EXPECT_EQ(intervals(pins.at("PN1"), PinLevel::Low), std::vector<Picos>(9, 10000 * kCycle));
  const auto high = pins.highPulses("PN1");
  ASSERT_EQ(high.size(), 10u);
  for (Picos width : high) {
    EXPECT_EQ(width, high.front());
    EXPECT_GE(width, 199 * 25 * kCycle);
    EXPECT_LE(width, (199 * 25 + 8) * kCycle);
  }

  // Phase 3: PN2 high from TAV's half-way point to the one-shot's time-out.
  const auto polled = pins.highPulses("PN2");
  ASSERT_EQ(polled.size(), 1u);
  EXPECT_GE(polled[0], 3990 * kCycle);
  EXPECT_LE(polled[0], 4010 * kCycle) << "the TAV loop saw the half-way point late";
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

TEST(TimerToggle, TimersWithTheirClockGatedOffAreABusFault) {
  ImageOnBoard run("timer_toggle");
  run.board.runFor(ms(1));
  run.board.sysctl.write(sysctl::RCGCTIMER, 0);
  run.board.runFor(ms(30));
  EXPECT_TRUE(run.board.halted());
  EXPECT_NE(run.board.haltReport().find("hard fault"), std::string::npos) << run.board.haltReport();
}

}  // namespace
}  // namespace tm4c::testing
