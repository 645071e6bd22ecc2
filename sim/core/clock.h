// The system clock: counts processor cycles and maps them to virtual time.
//
// The frequency changes when the firmware switches clock source (internal
// oscillator at reset, PLL later). Time is kept per segment of constant
// frequency, in integers, so the mapping is exact and identical on every run.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "time.h"

namespace tm4c {

class SystemClock {
 public:
  explicit SystemClock(uint32_t hz);

  uint32_t hz() const { return hz_; }
  uint64_t cycles() const { return cycles_; }
  void advance(uint64_t n) { cycles_ += n; }
  // Takes back `n` cycles charged ahead of execution (a block of code that
  // stopped part-way). Refused, returning false, across a frequency change.
  bool takeBack(uint64_t n) {
    if (cycles_ - segmentCycle_ < n) return false;
    cycles_ -= n;
    return true;
  }
  // A block is charged in full when it starts; during one of its peripheral
  // accesses the processor sets the count back to the accessing
  // instruction's cycle, then forward again.
  void setCycles(uint64_t c) { cycles_ = c; }

  // Virtual time at the current cycle count.
  Picos now() const { return timeOfCycle(cycles_); }
  // Virtual time at which cycle `c` (of the current segment or later) begins;
  // for a cycle of an earlier segment, the current segment's start.
  Picos timeOfCycle(uint64_t c) const;
  // First cycle whose time is at or after `t`.
  uint64_t cycleAt(Picos t) const;
  // Duration of `n` cycles at the running frequency.
  Picos duration(uint64_t n) const;

  // The clock switches to `hz` at the current cycle.
  void setHz(uint32_t hz);
  // Called after each switch: a model that places events at cycles of the
  // system clock places them again.
  void onHzChange(std::function<void()> listener) { hzListeners_.push_back(std::move(listener)); }

 private:
  void splitSecond();
  Picos picosOf(uint64_t n) const;

  uint32_t hz_;
  uint64_t picosPerCycle_ = 0, picosLeft_ = 0;  // 10^12 = picosPerCycle_ * hz_ + picosLeft_
  mutable uint64_t memoCycle_ = UINT64_MAX;      // the cycle timeOfCycle() answered last
  mutable Picos memoTime_ = 0;
  uint64_t cycles_ = 0;
  uint64_t segmentCycle_ = 0;
  Picos segmentTime_ = 0;
  std::vector<std::function<void()>> hzListeners_;
};

}  // namespace tm4c
