// The hib_rtc image: the RTC counting seconds of the 32.768 kHz oscillator
// after its start-up, its match interrupt at the second and sub-second set,
// and HIBDATA and the RTC kept across a system reset, the same block by
// block and with fast-forward.
#include <gtest/gtest.h>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

TEST(HibRtc, RtcMatchesAtItsSecondAndHibdataSurvivesASystemReset) {
  const auto run = expectModesAgree("hib_rtc", [](ImageOnBoard& r) { r.board.runFor(ms(3600)); });
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
  EXPECT_EQ(run->board.resets(), 1u);
  EXPECT_EQ(run->read32("keptMark"), 0xB0A710ADu);
  EXPECT_EQ(run->read32("matchSeconds"), 102u);
  EXPECT_EQ(run->read32("matchSubSeconds"), 0u) << "the handler reads the RTC within a clock of the match";
  EXPECT_EQ(run->read32("secondsAfterReset"), 102u) << "the RTC counts on through the reset";

  // The match comes 2 s of the RTC after it was enabled, which follows the
  // oscillator's 1.5 s start-up and six writes of 3 to 4 of its clocks.
  const auto& pn0 = run->pins.at("PN0");
  ASSERT_GE(pn0.size(), 2u) << "made an output, then raised at the match";
  EXPECT_EQ(pn0[1].level, PinLevel::High);
  const Picos clock = kPicosPerS / 32768;
  EXPECT_GE(pn0[1].time, ms(3500) + 15 * clock);
  EXPECT_LE(pn0[1].time, ms(3500) + 30 * clock);
  EXPECT_EQ(run->pins.levelAt("PN1", run->board.now()), PinLevel::High) << "the second boot found HIBDATA";
}

}  // namespace
}  // namespace tm4c::testing
