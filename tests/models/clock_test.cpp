// The system clock's cycle-to-time mapping: floor(n * 10^12 / hz) ps, exact
// for every cycle count a run can reach, at every frequency, and across a
// frequency change.
#include "core/clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tm4c {
namespace {

using u128 = unsigned __int128;

Picos reference(uint64_t cycles, uint32_t hz) { return static_cast<Picos>(u128(cycles) * kPicosPerS / hz); }

TEST(SystemClockTest, CyclesMapToTheFlooredExactTime) {
  // The PIOSC, the PLL's rate, a rate that divides 10^12 unevenly, the
  // largest rate, and 1 Hz.
  const uint32_t rates[] = {16'000'000, 120'000'000, 119'999'999, 25'000'001, UINT32_MAX, 1};
  for (uint32_t hz : rates) {
    // Run time up to 5124 hours, the longest run the board accepts.
    const uint64_t longest = static_cast<uint64_t>(5124) * 3600 * hz;
    const uint64_t counts[] = {0,      1,          2,          hz - 1ull, hz,          hz + 1ull,
                               7 * hz - 1ull, 123'456'789, 1ull << 40, longest - 1, longest};
    for (uint64_t n : counts) {
      SystemClock clock(hz);
      clock.advance(n);
      EXPECT_EQ(clock.now(), reference(n, hz)) << n << " cycles at " << hz << " Hz";
      EXPECT_EQ(clock.duration(n), reference(n, hz)) << n << " cycles at " << hz << " Hz";
    }
  }
}

TEST(SystemClockTest, ASecondSegmentCountsFromTheSwitch) {
  SystemClock clock(16'000'000);
  clock.advance(16'000'003);  // 1 s and 3 cycles
  const Picos switched = clock.now();
  clock.setHz(120'000'000);
  clock.advance(360'000'007);
  EXPECT_EQ(clock.now(), switched + reference(360'000'007, 120'000'000));
  EXPECT_EQ(clock.timeOfCycle(5), switched);  // a cycle of the first segment
}

TEST(SystemClockTest, ACycleAskedForBeforeASwitchIsTimedAtTheNewRateAfterIt) {
  SystemClock clock(16'000'000);
  const uint64_t later = 32'000'000;
  EXPECT_EQ(clock.timeOfCycle(later), 2 * kPicosPerS);  // a timer's event two seconds ahead
  clock.setHz(120'000'000);
  EXPECT_EQ(clock.timeOfCycle(later), reference(later, 120'000'000));
}

}  // namespace
}  // namespace tm4c
