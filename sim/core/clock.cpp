#include "clock.h"

namespace tm4c {

namespace {
using u128 = unsigned __int128;
}

SystemClock::SystemClock(uint32_t hz) : hz_(hz) {}

Picos SystemClock::timeOfCycle(uint64_t c) const {
  if (c < segmentCycle_) return segmentTime_;  // an earlier segment: no later than its end
  return segmentTime_ + static_cast<Picos>(u128(c - segmentCycle_) * kPicosPerS / hz_);
}

uint64_t SystemClock::cycleAt(Picos t) const {
  if (t <= segmentTime_) return segmentCycle_;
  u128 span = u128(t - segmentTime_) * hz_;
  return segmentCycle_ + static_cast<uint64_t>((span + kPicosPerS - 1) / kPicosPerS);
}

Picos SystemClock::duration(uint64_t n) const {
  return static_cast<Picos>(u128(n) * kPicosPerS / hz_);
}

void SystemClock::setHz(uint32_t hz) {
  segmentTime_ = now();
  segmentCycle_ = cycles_;
  hz_ = hz;
  for (auto& listener : hzListeners_) listener();
}

}  // namespace tm4c
