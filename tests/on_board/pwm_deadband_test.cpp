// The pwm_deadband image: PWM0's outputs on their pins with the exact period
// and duty, dead-band delays and inversion included, the same block by block
// and with fast-forward.
#include <gtest/gtest.h>

#include <vector>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCount = 2 * kPicosPerS / 16'000'000;  // the PWM clock: 16 MHz / 2

// Each high pulse of `pin` after the start-up, and the period between rises.
void expectPulses(const PinRecord& pins, const char* pin, Picos high, Picos period) {
  const auto widths = pins.highPulses(pin, us(100), ms(2));
  ASSERT_GT(widths.size(), 10u) << pin;
  for (Picos w : widths) EXPECT_EQ(w, high) << pin;
  Picos last = 0;
  for (const Edge& e : pins.at(pin)) {
    if (e.level != PinLevel::High || e.time < us(100)) continue;
    if (last) {
      EXPECT_EQ(e.time - last, period) << pin;
    }
    last = e.time;
  }
}

TEST(PwmDeadband, OutputsHaveTheirPeriodDutyAndDeadTimesToTheCycle) {
  const auto run = expectModesAgree("pwm_deadband", [](ImageOnBoard& r) { r.board.runFor(ms(2)); });
  const PinRecord& pins = run->pins;
  // Counting down, 400 counts: pwmA high from the load to CMPA 100, 299
  // counts; the dead band takes 10 from PF0's and 20 from PF1's high time.
  expectPulses(pins, "PF0", (299 - 10) * kCount, 400 * kCount);
  expectPulses(pins, "PF1", (101 - 20) * kCount, 400 * kCount);
  // Up and down, 400 counts: high from 50 up to 50 down; pwmB high from
  // zero to the load, inverted.
  expectPulses(pins, "PF2", 300 * kCount, 400 * kCount);
  expectPulses(pins, "PF3", 200 * kCount, 400 * kCount);
  // PF0 and PF1 are never high together.
  for (const Edge& e : pins.at("PF0"))
    if (e.level == PinLevel::High) {
      EXPECT_EQ(pins.levelAt("PF1", e.time), PinLevel::Low) << e.time;
    }
  // Counting up (PF2 rising at 50 up) pwmB is high, so inverted PF3 is low.
  for (const Edge& e : pins.at("PF2")) {
    if (e.level == PinLevel::High) {
      EXPECT_EQ(pins.levelAt("PF3", e.time), PinLevel::Low) << e.time;
    }
  }
  EXPECT_EQ(run->read32("zeros"), 10u);
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

}  // namespace
}  // namespace tm4c::testing
