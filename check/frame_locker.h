// Locks onto the walking-ones stream and accounts for every byte after that,
// as a serial tester does: a byte that does not fit is classed as lost,
// extra or wrong by looking one byte ahead, then the lock resumes, so one
// dropped byte is one error and not a frame of them.
//
// Lock: two bytes in a row that follow each other in the frame. A stream
// that never gives such a pair (every byte corrupted the same way) is
// locked after kForceLockAfter bytes at the phase where the corruption is
// most regular, so its wrong bytes can still be analysed bit by bit.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "bit_diagnosis.h"

namespace fixture {

class FrameLocker {
 public:
  static constexpr size_t kForceLockAfter = 64;
  static constexpr size_t kEventsKept = 10;

  struct Event {
    uint64_t offset;  // byte number in the stream, from 0
    std::string what;
  };

  // `atReset`: the stream starts with the first frame after reset.
  explicit FrameLocker(bool atReset = false);

  void byte(uint8_t b);
  // The last byte has no byte after it: class it alone.
  void finish();

  bool locked() const { return locked_; }
  uint64_t bytes() const { return bytes_; }
  uint64_t beforeLock() const { return beforeLock_; }
  uint64_t frames() const { return frames_; }  // whole frames, every byte right
  uint64_t lost() const { return lost_; }
  uint64_t extra() const { return extra_; }
  uint64_t doubled() const { return doubled_; }  // extra bytes that repeat the byte before
  uint64_t wrong() const { return wrong_; }
  // First frames after a reset (01 01 02 04 08 10 20 40) met in the stream:
  // the board was reset while it was watched; neither lost nor extra.
  uint64_t resets() const { return resets_; }
  const BitDiagnosis& diagnosis() const { return diagnosis_; }
  const std::vector<Event>& events() const { return events_; }

 private:
  uint8_t expectedAt(uint64_t index) const;
  void feed(uint8_t b);
  void tryLock(uint8_t b);
  void forceLock();
  void classify(uint8_t b, std::optional<uint8_t> next);
  void matched(uint8_t b);
  void wrongByte(uint64_t at, uint8_t expected, uint8_t got);
  bool firstFrameJustEnded(uint64_t at);
  void event(const std::string& what);

  bool atReset_, locked_ = false;
  std::vector<uint8_t> unlocked_;   // bytes seen before the lock, at most kForceLockAfter
  std::optional<uint8_t> pending_;  // the byte waiting for its successor
  uint64_t index_ = 0;              // position in the ideal stream of the next byte expected
  uint64_t offset_ = 0;             // stream offset of the byte being classed
  uint64_t bytes_ = 0, beforeLock_ = 0, frames_ = 0, lost_ = 0, extra_ = 0, doubled_ = 0, wrong_ = 0;
  uint64_t resets_ = 0;
  bool frameClean_ = false;
  std::deque<uint8_t> recent_;  // the last kFrameLength bytes classed
  std::optional<uint64_t> lastDoubledAt_;
  std::optional<uint8_t> previous_;
  BitDiagnosis diagnosis_;
  std::vector<Event> events_;
};

}  // namespace fixture
