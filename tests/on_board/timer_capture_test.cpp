// The timer_capture image: an edge count and an edge-time capture of pulses
// driven on the CCP pins, and a PWM output with its exact period and duty,
// the same block by block and with fast-forward.
#include <gtest/gtest.h>

#include "../support/image_on_board.h"
#include "cli/pin_stimulus.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCycle = kPicosPerS / 16'000'000;

TEST(TimerCapture, CountsAndTimesDrivenPulsesAndDrivesPwm) {
  const auto run = expectModesAgree(
      "timer_capture", [](ImageOnBoard& r) { r.board.runFor(ms(8)); },
      [](ImageOnBoard& r) {
        drivePin(r.board, parsePinStimulus("PD0=0@0,1@1ms,0@1.2ms,1@2ms,0@2.2ms,1@3ms,0@3.2ms,1@4ms,0@4.2ms"));
        drivePin(r.board, parsePinStimulus("PD1=0@0,1@1ms,0@1.5ms,1@2ms,0@2.5ms,1@3ms,0@3.5ms,1@4ms,0@4.5ms"));
      });
  // The fourth rising edge on PD0 matched, not the third.
  EXPECT_EQ(run->pins.levelAt("PN0", ms(3) + us(100)), PinLevel::Low);
  EXPECT_EQ(run->pins.levelAt("PN0", ms(4) + us(100)), PinLevel::High);

  // Rising edges 1 ms (16000 clocks) apart, captured counting down.
  ASSERT_EQ(run->read32("captureCount"), 4u);
  const uint32_t captures = run->board.address("captures");
  for (unsigned i = 1; i < 4; ++i)
    EXPECT_EQ(run->board.read32(captures + 4 * (i - 1)) - run->board.read32(captures + 4 * i), 16000u) << i;

  // PWM on PD2: 1600 clocks a period, 1200 of them high.
  const auto high = run->pins.highPulses("PD2", ms(1), ms(8));
  ASSERT_GT(high.size(), 50u);
  for (Picos width : high) EXPECT_EQ(width, 1200 * kCycle);
  const auto& pd2 = run->pins.at("PD2");
  for (size_t i = 4; i < pd2.size(); i += 2) EXPECT_EQ(pd2[i].time - pd2[i - 2].time, 1600 * kCycle) << i;
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

}  // namespace
}  // namespace tm4c::testing
