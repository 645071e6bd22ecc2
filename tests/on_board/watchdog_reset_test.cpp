// The watchdog_reset image: a watchdog fed five times, then starved, resets
// the chip; the next boot requests a system reset; RESC records each cause,
// SRAM keeps the boot log, and the same happens block by block and with
// fast-forward.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCycle = kPicosPerS / 16'000'000;
constexpr uint32_t kBootLog = 0x2003FF00;  // boots, then RESC at each boot

struct Resets {
  std::vector<std::pair<Picos, ResetCause>> seen;
  void attach(Board& board) {
    board.onReset([this](Picos t, ResetCause cause) { seen.emplace_back(t, cause); });
  }
};

TEST(WatchdogReset, StarvedWatchdogThenSysResetReqResetTheChipAndRescRecordsBoth) {
  Resets resets;
  const auto run = expectModesAgree(
      "watchdog_reset", [](ImageOnBoard& r) { r.board.runFor(ms(20)); },
      [&](ImageOnBoard& r) {
        if (r.board.cpu.fastForward()) resets.attach(r.board);
      });
  const Board& board = run->board;

  ASSERT_EQ(resets.seen.size(), 2u);
  EXPECT_EQ(resets.seen[0].second, ResetCause::Watchdog0);
  EXPECT_EQ(resets.seen[1].second, ResetCause::Software);
  EXPECT_EQ(board.resets(), 2u);

  // The log in SRAM survived both resets: power-on, then the watchdog
  // (boot 1 cleared POR), then the watchdog and software bits together.
  EXPECT_EQ(board.read32(kBootLog), 3u);
  EXPECT_EQ(board.read32(kBootLog + 4) & sysctl::RESC_POR, sysctl::RESC_POR);
  EXPECT_EQ(board.read32(kBootLog + 8), sysctl::RESC_WDT0);
  EXPECT_EQ(board.read32(kBootLog + 12), sysctl::RESC_WDT0 | sysctl::RESC_SW);

  // Five feeds one period apart (the handler reloads the counter), then the
  // starved period raises PN0 and the next time-out, LOAD + 1 clocks after
  // the one that raised it, resets.
  const PinRecord& pins = run->pins;
  const Picos watchdogReset = resets.seen[0].first;
  EXPECT_EQ(pins.risingEdges("PN1", 0, watchdogReset), 3u);
  ASSERT_EQ(pins.risingEdges("PN0", 0, watchdogReset), 1u);
  Picos pn0Rose = 0;
  for (const Edge& e : pins.at("PN0"))
    if (e.level == PinLevel::High && e.time < watchdogReset) pn0Rose = e.time;
  EXPECT_GT(watchdogReset - pn0Rose, (16001 - 40) * kCycle);
  EXPECT_LT(watchdogReset - pn0Rose, 16001 * kCycle);

  // The GPIO ports went back to their reset state with the chip: PN0-PN2
  // float from the reset until the next boot sets them up.
  for (const char* pin : {"PN0", "PN1", "PN2"}) EXPECT_EQ(pins.levelAt(pin, watchdogReset), PinLevel::Floating) << pin;
  EXPECT_EQ(pins.risingEdges("PN2", watchdogReset, resets.seen[1].first), 1u) << "boot 2 ran";
  EXPECT_TRUE(board.guestErrors().empty()) << board.guestErrors().front();
}

}  // namespace
}  // namespace tm4c::testing

namespace tm4c::testing {
namespace {

// Parked in a fault handler is not the end of a run whose watchdog is armed:
// its second time-out, 2 x 16000 + 1 clocks after it started, resets the chip.
TEST(WatchdogReset, FirmwareParkedInAFaultHandlerIsResetByItsWatchdog) {
  Resets resets;
  const auto run = expectModesAgree(
      "watchdog_fault", [](ImageOnBoard& r) { r.board.runFor(ms(10)); },
      [&](ImageOnBoard& r) {
        if (r.board.cpu.fastForward()) resets.attach(r.board);
      });
  ASSERT_EQ(resets.seen.size(), 1u);
  EXPECT_EQ(resets.seen[0].second, ResetCause::Watchdog0);
  EXPECT_GT(resets.seen[0].first, 32001 * kCycle);
  EXPECT_LT(resets.seen[0].first, (32001 + 200) * kCycle);
  EXPECT_FALSE(run->board.halted()) << run->board.haltReport();
  EXPECT_EQ(run->pins.levelAt("PN0", ms(10)), PinLevel::High);
}

}  // namespace
}  // namespace tm4c::testing
