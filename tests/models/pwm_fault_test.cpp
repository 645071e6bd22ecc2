#include <gtest/gtest.h>

#include "fake_guest_errors.h"
#include "periph/pwm.h"

namespace tm4c {
namespace {

using namespace pwm;

constexpr uint32_t kGen0Ctl = GEN_BASE + GEN_CTL, kGen0FltSrc0 = GEN_BASE + GEN_FLTSRC0;
constexpr uint32_t kFlt0Stat0 = FLT_BASE + FLT_STAT0;
constexpr uint32_t kIntFault0 = 1u << INT_FAULT_S;

// Generator 0 guarded by input 1 (active high), its fault interrupt enabled.
class PwmFaultTest : public ::testing::Test {
 protected:
  PwmFaultTest() { pwm.onFaultIrqChange = [this](bool level) { irq = level; }; }
  SystemClock clock{16'000'000};
  Scheduler scheduler{clock};
  testing::RecordingGuestErrors errors;
  Pwm pwm{clock, scheduler, errors};
  bool irq = false;
};

// Not latched, the condition follows the input and ISC cannot clear it;
// latched, it holds until ISC is written with the input no longer asserted,
// and FLTSTAT0 until written 1.
TEST_F(PwmFaultTest, ConditionFollowsTheInputOrHoldsUntilCleared) {
  struct Step {
    bool latch, input, clear;
    bool condition, stat;
  };
  // Each case three steps: the input driven, then ISC.INTFAULT0 and
  // FLTSTAT0 written 1 if `clear`.
  const Step kCases[][3] = {
      {{false, true, false, true, true}, {false, true, true, true, true}, {false, false, false, false, false}},
      {{true, true, false, true, true}, {true, false, false, true, true}, {true, false, true, false, false}},
      {{true, true, true, true, true}, {true, true, true, true, true}, {true, false, true, false, false}},
  };
  for (const auto& steps : kCases) {
    pwm.reset();
    pwm.write(kGen0FltSrc0, 1u << 1);
    pwm.write(INTEN, kIntFault0);
    pwm.write(kGen0Ctl, GEN_CTL_FLTSRC | (steps[0].latch ? GEN_CTL_LATCH : 0));
    for (const Step& s : steps) {
      pwm.faultInput(1).drive(s.input);
      if (s.clear) {
        pwm.write(ISC, kIntFault0);
        pwm.write(kFlt0Stat0, 1u << 1);
      }
      const size_t i = 10 * static_cast<size_t>(&steps - kCases) + static_cast<size_t>(&s - steps);
      EXPECT_EQ(pwm.read(STATUS) & 1, s.condition) << i;
      EXPECT_EQ(pwm.read(ISC) & kIntFault0, s.condition ? kIntFault0 : 0) << i;
      EXPECT_EQ(irq, s.condition) << i;
      EXPECT_EQ((pwm.read(kFlt0Stat0) >> 1) & 1, s.stat) << i;
    }
  }
  EXPECT_TRUE(errors.messages.empty());
}

}  // namespace
}  // namespace tm4c
