// Pacing to the wall clock: the board may run as far as the wall clock has
// gone since the anchor, never further.
#include "host/pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tm4c {
namespace {

TEST(Pacer, AllowsExactlyTheWallTimeSinceTheAnchor) {
  Pacer pacer;
  const Picos start = 5 * kPicosPerS;  // the board's time when pacing starts
  const auto before = std::chrono::steady_clock::now();
  pacer.anchor(start);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const Picos allowed = pacer.allowed();
  const auto elapsed = std::chrono::steady_clock::now() - before;
  const Picos wall = static_cast<Picos>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) *
                     kPicosPerNs;
  EXPECT_GE(allowed, start + 30 * kPicosPerMs);
  EXPECT_LE(allowed, start + wall);  // never ahead of the wall clock

  // A pause (a debugger's halt) is not made up afterwards.
  pacer.anchor(start);
  EXPECT_LT(pacer.allowed(), start + 30 * kPicosPerMs);
}

}  // namespace
}  // namespace tm4c
