#include "bit_diagnosis.h"

#include <cmath>
#include <cstdio>

namespace fixture {

namespace {

int bitOf(uint8_t oneHot) {
  for (int i = 0; i < 8; ++i)
    if (oneHot == (1u << i)) return i;
  return -1;
}

// Wrong bytes that are a clear pattern must be most of the wrong bytes:
// a few line hits on top of a systematic fault do not hide it.
constexpr double kClearShare = 0.9;

}  // namespace

void BitDiagnosis::observed(uint8_t expected, uint8_t got) {
  ++total_;
  const int bit = bitOf(expected);
  if (bit >= 0) ++received_[bit][got];
  if (expected == got) return;
  ++wrong_;
  if (got == static_cast<uint8_t>(~expected)) ++complemented_;
  for (int i = 0; i < 8; ++i) {
    const bool e = expected >> i & 1, g = got >> i & 1;
    if (!e && g) ++to1_[i];
    if (e && !g) ++to0_[i];
  }
}

std::string BitDiagnosis::perBit() const {
  std::string text;
  for (int i = 0; i < 8; ++i)
    text += (i ? ", b" : "b") + std::to_string(i) + " " + std::to_string(to1_[i] + to0_[i]);
  return text;
}

bool BitDiagnosis::inverted() const { return complemented_ >= kClearShare * wrong_; }

std::string BitDiagnosis::stuckBit() const {
  for (int i = 0; i < 8; ++i) {
    for (int direction = 0; direction < 2; ++direction) {
      const uint64_t flips = direction ? to1_[i] : to0_[i];
      if (flips < kClearShare * wrong_) continue;
      uint64_t elsewhere = 0;
      for (int j = 0; j < 8; ++j) elsewhere += (j == i ? (direction ? to0_[j] : to1_[j]) : to0_[j] + to1_[j]);
      if (elsewhere <= (1 - kClearShare) * wrong_)
        return "bit " + std::to_string(i) + " stuck at " + std::to_string(direction);
    }
  }
  return "";
}

uint8_t BitDiagnosis::sampledWithClockRatio(uint8_t sent, double ratio) {
  uint8_t read = 0;
  for (int j = 0; j < 8; ++j) {
    // Sender's bit index at the receiver's sample: 0 start, 1-8 data, 9+ stop and idle.
    const int index = static_cast<int>(std::floor((j + 1.5) * ratio));
    const bool level = index <= 0 ? false : index <= 8 ? (sent >> (index - 1) & 1) : true;
    if (level) read |= static_cast<uint8_t>(1u << j);
  }
  return read;
}

std::string BitDiagnosis::clocksApart() const {
  // Each frame byte's most frequent reading must explain nearly all its readings.
  std::array<int, 8> dominant;
  dominant.fill(-1);
  uint64_t explained = 0;
  for (int i = 0; i < 8; ++i) {
    uint32_t best = 0, all = 0;
    for (int v = 0; v < 256; ++v) {
      all += received_[i][v];
      if (received_[i][v] > best) best = received_[i][v], dominant[i] = v;
    }
    explained += best;
    if (all == 0) dominant[i] = -1;
  }
  if (explained < kClearShare * total_) return "";
  double lo = 0, hi = 0;
  bool any = false;
  for (int step = 0; step <= 900; ++step) {
    const double ratio = 0.80 + step * 0.0005;
    bool fits = true;
    for (int i = 0; i < 8 && fits; ++i)
      fits = dominant[i] < 0 || sampledWithClockRatio(static_cast<uint8_t>(1u << i), ratio) == dominant[i];
    if (!fits) continue;
    if (!any) lo = ratio;
    hi = ratio;
    any = true;
  }
  if (!any || (lo <= 1.0 && hi >= 1.0)) return "";
  char text[200];
  const bool slow = lo > 1.0;
  std::snprintf(text, sizeof text,
                "the two clocks are apart: only the last data bits go wrong, as when the receiver's bit time is "
                "%.3f-%.3f times the fixture's (its clock %.1f-%.1f%% %s)",
                lo, hi, std::fabs(1 / (slow ? lo : hi) - 1) * 100, std::fabs(1 / (slow ? hi : lo) - 1) * 100,
                slow ? "slow" : "fast");
  std::string named = text;
  if (stuckBit() == "bit 7 stuck at 1") named += "; the same bytes as bit 7 stuck at 1";
  return named;
}

std::string BitDiagnosis::named() const {
  if (wrong_ == 0) return "";
  if (inverted()) return "inverted data path: every wrong byte is the complement of the frame byte";
  const std::string clocks = clocksApart();
  if (!clocks.empty()) return clocks;
  return stuckBit();
}

}  // namespace fixture
