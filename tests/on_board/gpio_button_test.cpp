// The gpio_button image counting presses of SW1 (PJ0) driven from outside,
// through the port J edge interrupt, the same block by block and with
// fast-forward.
#include <gtest/gtest.h>

#include "../support/image_on_board.h"
#include "cli/pin_stimulus.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCycle = kPicosPerS / 16'000'000;

TEST(GpioButton, EachFallingEdgeOfTheSwitchIsOnePress) {
  const PinStimulus presses = parsePinStimulus("PJ0=0@5ms,1@7ms,0@10ms,1@12ms,0@20ms,z@20.5ms");
  const auto run = expectModesAgree(
      "gpio_button", [](ImageOnBoard& r) { r.board.runFor(ms(30)); },
      [&](ImageOnBoard& r) { drivePin(r.board, presses); });
  EXPECT_EQ(run->read32("presses"), 3u) << "three presses; letting go leaves the pull-up";
  const auto& led = run->pins.at("PN0");
  ASSERT_EQ(led.size(), 4u) << "made an output, then toggled at each press";
  const Picos pressed[] = {ms(5), ms(10), ms(20)};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GT(led[i + 1].time, pressed[i]);
    EXPECT_LT(led[i + 1].time, pressed[i] + 40 * kCycle) << "the handler runs at once";
  }
  EXPECT_EQ(run->pins.levelAt("PJ0", ms(21)), PinLevel::High);
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

}  // namespace
}  // namespace tm4c::testing
