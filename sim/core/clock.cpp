#include "clock.h"

namespace tm4c {

namespace {
using u128 = unsigned __int128;
}

SystemClock::SystemClock(uint32_t hz) : hz_(hz) { splitSecond(); }

// n cycles last floor(n * 10^12 / hz) ps. With n = q*hz + r and
// 10^12 = W*hz + R that is q*10^12 + r*W + floor(r*R / hz): three 64-bit
// divisions instead of a 128-bit one (r*R < hz^2 fits in 64 bits).
void SystemClock::splitSecond() {
  picosPerCycle_ = kPicosPerS / hz_;
  picosLeft_ = kPicosPerS % hz_;
}

Picos SystemClock::picosOf(uint64_t n) const {
  const uint64_t q = n / hz_, r = n % hz_;
  return static_cast<Picos>(q * kPicosPerS + r * picosPerCycle_ + r * picosLeft_ / hz_);
}

Picos SystemClock::timeOfCycle(uint64_t c) const {
  if (c < segmentCycle_) return segmentTime_;  // an earlier segment: no later than its end
  // The same cycle is asked for again and again (each event, each access).
  if (c != memoCycle_) {
    memoCycle_ = c;
    memoTime_ = segmentTime_ + picosOf(c - segmentCycle_);
  }
  return memoTime_;
}

uint64_t SystemClock::cycleAt(Picos t) const {
  if (t <= segmentTime_) return segmentCycle_;
  u128 span = u128(t - segmentTime_) * hz_;
  return segmentCycle_ + static_cast<uint64_t>((span + kPicosPerS - 1) / kPicosPerS);
}

Picos SystemClock::duration(uint64_t n) const { return picosOf(n); }

void SystemClock::setHz(uint32_t hz) {
  segmentTime_ = now();
  segmentCycle_ = cycles_;
  hz_ = hz;
  splitSecond();
  memoCycle_ = UINT64_MAX;
  for (auto& listener : hzListeners_) listener();
}

}  // namespace tm4c
