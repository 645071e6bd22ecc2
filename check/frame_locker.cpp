#include "frame_locker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "report.h"
#include "walking_ones.h"

namespace fixture {

FrameLocker::FrameLocker(bool atReset) : atReset_(atReset), locked_(atReset), frameClean_(atReset) {}

uint8_t FrameLocker::expectedAt(uint64_t index) const {
  if (atReset_ && index < kFrameLength) return kFirstFrame[index];
  return kFrame[index % kFrameLength];
}

void FrameLocker::byte(uint8_t b) {
  ++bytes_;
  feed(b);
}

void FrameLocker::feed(uint8_t b) {
  if (!locked_) return tryLock(b);
  if (pending_) {
    const uint8_t current = *pending_;
    pending_ = b;
    classify(current, b);
  } else {
    pending_ = b;
  }
}

void FrameLocker::finish() {
  if (pending_) classify(*pending_, std::nullopt);
  pending_.reset();
  if (!locked_ && !unlocked_.empty()) {
    forceLock();
    if (pending_) classify(*pending_, std::nullopt);
    pending_.reset();
  }
}

void FrameLocker::tryLock(uint8_t b) {
  unlocked_.push_back(b);
  const size_t n = unlocked_.size();
  if (n >= 2) {
    const uint8_t a = unlocked_[n - 2];
    for (size_t i = 0; i < kFrameLength; ++i) {
      if (a == kFrame[i] && b == kFrame[(i + 1) % kFrameLength]) {
        beforeLock_ = n - 2;
        offset_ = n - 2;
        locked_ = true;
        index_ = i;  // any index with this phase; the first frame is behind us
        frameClean_ = i == 0;
        recent_.assign(unlocked_.begin(), unlocked_.end() - 2);  // a first frame may have begun before the lock
        unlocked_.clear();
        feed(a);
        feed(b);
        return;
      }
    }
  }
  if (n >= kForceLockAfter) forceLock();
}

// The phase where (expected XOR received) is most regular: a systematic
// corruption (inverted, a stuck bit, a bit sampled late) gives one or two
// differences there for nearly every byte, and eight spread evenly at every
// other phase. Bytes outside the two commonest differences are counted, so a
// few odd bytes (the first frame after a reset, a glitch) do not decide it.
void FrameLocker::forceLock() {
  size_t bestPhase = 0, bestIrregular = SIZE_MAX;
  for (size_t phase = 0; phase < kFrameLength; ++phase) {
    std::array<size_t, 256> count{};
    for (size_t i = 0; i < unlocked_.size(); ++i)
      ++count[static_cast<uint8_t>(unlocked_[i] ^ kFrame[(phase + i) % kFrameLength])];
    std::partial_sort(count.begin(), count.begin() + 2, count.end(), std::greater<size_t>());
    const size_t irregular = unlocked_.size() - count[0] - count[1];
    if (irregular < bestIrregular) {
      bestIrregular = irregular;
      bestPhase = phase;
    }
  }
  locked_ = true;
  index_ = bestPhase;
  frameClean_ = bestPhase == 0;
  offset_ = 0;
  event("no two frame bytes in a row: locked at the most regular phase");
  std::vector<uint8_t> replay;
  replay.swap(unlocked_);
  for (uint8_t b : replay) feed(b);
}

void FrameLocker::matched(uint8_t b) {
  diagnosis_.observed(b, b);
  if (index_ % kFrameLength == 0) frameClean_ = true;
  if (index_ % kFrameLength == kFrameLength - 1 && frameClean_) ++frames_;
  ++index_;
}

void FrameLocker::classify(uint8_t b, std::optional<uint8_t> next) {
  const uint8_t e = expectedAt(index_);
  const uint64_t at = offset_++;
  const bool isRepeat = previous_ && *previous_ == b;
  previous_ = b;
  recent_.push_back(b);
  if (recent_.size() > kFrameLength + 1) recent_.pop_front();
  if (b == e) return matched(b);
  frameClean_ = false;
  if (next && *next == expectedAt(index_ + 1)) return wrongByte(at, e, b);
  if (next && *next == e) {
    ++extra_;
    if (isRepeat) ++doubled_, lastDoubledAt_ = at;
    if (events_.size() < kEventsKept)
      events_.push_back({at, std::string(isRepeat ? "doubled" : "extra") + ": " + hexByte(b) + " before " + hexByte(e)});
    return;
  }
  if (firstFrameJustEnded(at)) {
    index_ = 0;
    return matched(b);
  }
  for (uint64_t k = 1; k < kFrameLength; ++k) {
    if (b == expectedAt(index_ + k) && (!next || *next == expectedAt(index_ + k + 1))) {
      lost_ += k;
      if (events_.size() < kEventsKept)
        events_.push_back({at, "lost " + std::to_string(k) + " byte(s) before " + hexByte(b)});
      index_ += k;
      return matched(b);
    }
  }
  wrongByte(at, e, b);
}

// A byte in the place of the one expected, the stream in step around it.
void FrameLocker::wrongByte(uint64_t at, uint8_t expected, uint8_t got) {
  ++wrong_;
  diagnosis_.observed(expected, got);
  if (events_.size() < kEventsKept)
    events_.push_back({at, "wrong: expected " + hexByte(expected) + ", got " + hexByte(got)});
  ++index_;
}

// 01 where 80 was due, after 01 01 02 04 08 10 20 40, or after the end of
// that frame when the stream began inside it: the board was reset and sent
// its first frame. Its second 01, counted as doubled, was part of it.
bool FrameLocker::firstFrameJustEnded(uint64_t at) {
  if (recent_.empty() || recent_.back() != kFrame[0] || expectedAt(index_) != kFrame.back()) return false;
  const std::vector<uint8_t> before(recent_.begin(), recent_.end() - 1);
  const bool whole = before.size() >= kFrameLength &&
                     std::equal(kFirstFrame.begin(), kFirstFrame.end(), before.end() - kFrameLength);
  const bool tailAtStart = at + 1 == recent_.size() && before.size() <= kFrameLength &&
                           std::equal(before.begin(), before.end(), kFirstFrame.end() - before.size());
  if (!whole && !tailAtStart) return false;
  ++resets_;
  if (lastDoubledAt_ && *lastDoubledAt_ + kFrameLength - 1 == at) {
    --extra_, --doubled_;
    for (auto it = events_.begin(); it != events_.end(); ++it)
      if (it->offset == *lastDoubledAt_) {
        events_.erase(it);
        break;
      }
  }
  if (events_.size() < kEventsKept) events_.push_back({at, "board reset: its first frame 01 01 02 04 08 10 20 40"});
  return true;
}

void FrameLocker::event(const std::string& what) {
  if (events_.size() < kEventsKept) events_.push_back({offset_, what});
}

}  // namespace fixture
