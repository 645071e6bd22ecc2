// What the wrong bytes of a walking-ones stream say about the fault. Each
// frame byte has one bit set, so a wrong byte shows which bit positions
// went wrong and in which direction:
// - every byte complemented: the data path is inverted (a missing or extra
//   inverter, RS-232 levels read as TTL);
// - one bit always 0 or always 1: that bit is stuck;
// - only the last data bits wrong, each frame byte always read the same
//   wrong way: the receiver samples late or early, its clock apart from the
//   fixture's by 6% or more (bit 7 is sampled 8.5 bit times after the start
//   edge, so a 6% error moves that sample half a bit, into the stop bit).
//   The byte values bound the ratio of the two bit times; they are fitted
//   against a receiver that samples bit j at (j + 1.5) of its own bit times.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace fixture {

class BitDiagnosis {
 public:
  // One byte of a locked stream: what the frame held and what arrived.
  void observed(uint8_t expected, uint8_t got);

  uint64_t wrongBytes() const { return wrong_; }
  // Wrong bytes with bit `bit` flipped, to 1 or to 0.
  uint64_t flippedTo1(int bit) const { return to1_[bit]; }
  uint64_t flippedTo0(int bit) const { return to0_[bit]; }

  // "b0 0, b1 0, ..., b7 47": wrong bits per position.
  std::string perBit() const;
  // The fault named in one phrase, or empty when there is no clear one.
  std::string named() const;

  // The byte a receiver whose bit time is `ratio` times the sender's reads
  // when the sender sends `sent` (exposed for tests and the line model).
  static uint8_t sampledWithClockRatio(uint8_t sent, double ratio);

 private:
  bool inverted() const;
  std::string stuckBit() const;
  std::string clocksApart() const;

  uint64_t wrong_ = 0, total_ = 0, complemented_ = 0;
  std::array<uint64_t, 8> to1_{}, to0_{};
  // received[i][v]: how often frame byte (1 << i) arrived as v.
  std::array<std::array<uint32_t, 256>, 8> received_{};
};

}  // namespace fixture
