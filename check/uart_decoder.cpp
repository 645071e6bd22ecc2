#include "uart_decoder.h"

#include <algorithm>
#include <cmath>

namespace fixture {

void UartDecoder::level(tm4c::Picos time, char level) {
  if (level != '0' && level != '1') return;  // not driven: no UART on the pin yet
  const bool high = level == '1';
  if (!driven_) {
    if (high) driven_ = high_ = true;
    return;
  }
  if (high == high_) return;
  high_ = high;
  if (bitTime0_ == 0) {
    early_.push_back({time, high});
    if (early_.size() >= kEstimateEdges) estimate();
    return;
  }
  edge({time, high});
}

void UartDecoder::estimate() {
  std::vector<tm4c::Picos> intervals;
  for (size_t i = 1; i < early_.size(); ++i) intervals.push_back(early_[i].time - early_[i - 1].time);
  if (intervals.empty()) return;
  std::sort(intervals.begin(), intervals.end());
  const double guess = static_cast<double>(intervals[intervals.size() / 10]);
  double sum = 0;
  int n = 0;
  for (auto v : intervals)
    if (v > 0.7 * guess && v < 1.3 * guess) sum += static_cast<double>(v), ++n;
  bitTime0_ = n ? sum / n : guess;
  std::vector<Edge> replay;
  replay.swap(early_);
  for (const auto& e : replay) edge(e);
}

void UartDecoder::edge(const Edge& e) {
  if (!character_.empty()) {
    const double stopSample = static_cast<double>(character_.front().time) + 9.5 * bitTime0_;
    if (static_cast<double>(e.time) < stopSample) {
      character_.push_back(e);
      return;
    }
    decodeCharacter();
  }
  if (waitingForHigh_) {
    if (e.high) waitingForHigh_ = false;
    else idleHigh_ = false;
    return;
  }
  if (!e.high) {
    if (lastStopEnd_) {
      const tm4c::Picos gap = e.time > *lastStopEnd_ ? e.time - *lastStopEnd_ : 0;
      longestGap_ = std::max(longestGap_.value_or(0), gap);
    }
    character_.push_back(e);
  }
}

// Samples the character's bits in the middle of each bit time and counts the
// edges inside it towards the measured bit time.
void UartDecoder::decodeCharacter() {
  const double start = static_cast<double>(character_.front().time);
  auto levelAt = [&](double t) {
    bool high = false;
    for (const auto& e : character_) {
      if (static_cast<double>(e.time) > t) break;
      high = e.high;
    }
    return high;
  };
  uint8_t value = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (levelAt(start + (1.5 + bit) * bitTime0_)) value |= static_cast<uint8_t>(1u << bit);
  const bool stopHigh = levelAt(start + 9.5 * bitTime0_);
  for (size_t i = 1; i < character_.size(); ++i) {
    const double interval = static_cast<double>(character_[i].time) - start;
    const long bits = std::lround(interval / bitTime0_);
    if (bits >= 1 && bits <= 9) sumIntervals_ += interval, sumBits_ += static_cast<uint64_t>(bits);
  }
  ++characters_;
  if (!stopHigh) {
    ++framingErrors_;
    waitingForHigh_ = true;
    lastStopEnd_.reset();
  } else {
    lastStopEnd_ = static_cast<tm4c::Picos>(start + 10 * bitTime().value_or(bitTime0_));
  }
  onByte_(character_.front().time, value, stopHigh);
  character_.clear();
}

void UartDecoder::advance(tm4c::Picos now) {
  if (!character_.empty() &&
      static_cast<double>(now) >= static_cast<double>(character_.front().time) + 9.5 * bitTime0_)
    decodeCharacter();
}

void UartDecoder::finish(tm4c::Picos endTime) {
  if (bitTime0_ == 0 && !early_.empty()) estimate();
  if (!character_.empty() &&
      static_cast<double>(endTime) >= static_cast<double>(character_.front().time) + 9.5 * bitTime0_)
    decodeCharacter();
  character_.clear();
}

std::optional<double> UartDecoder::bitTime() const {
  if (sumBits_ == 0) return std::nullopt;
  return sumIntervals_ / static_cast<double>(sumBits_);
}

}  // namespace fixture
