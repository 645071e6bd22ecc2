// Paces virtual time to the wall clock: the board may run only as far as
// the wall clock has gone since the anchor, never ahead of it. A run that
// falls behind (a slow host) is not hurried to catch up beyond real time.
#pragma once

#include <chrono>

#include "core/time.h"

namespace tm4c {

class Pacer {
 public:
  // Both clocks start together now: virtual `now` is wall time zero. Called
  // again after a pause (a debugger's halt), so the pause is not made up.
  void anchor(Picos now) {
    virtualAnchor_ = now;
    wallAnchor_ = std::chrono::steady_clock::now();
  }
  // How far the board may run now.
  Picos allowed() const {
    const auto wall = std::chrono::steady_clock::now() - wallAnchor_;
    return virtualAnchor_ + static_cast<Picos>(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count()) *
                                kPicosPerNs;
  }
  // How long, rounded up, until the wall clock lets the board reach `t`: 0
  // if it already may.
  int millisecondsUntil(Picos t) const {
    const Picos now = allowed();
    if (t <= now) return 0;
    const Picos ms = (t - now + kPicosPerMs - 1) / kPicosPerMs;
    return ms > 1000000 ? 1000000 : static_cast<int>(ms);
  }
  // A run that fell behind by more than `slack` drops the lost time, so it
  // does not rush later.
  void keepUp(Picos now, Picos slack) {
    if (allowed() > now + slack) anchor(now);
  }

 private:
  Picos virtualAnchor_ = 0;
  std::chrono::steady_clock::time_point wallAnchor_ = std::chrono::steady_clock::now();
};

}  // namespace tm4c
