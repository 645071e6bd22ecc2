#include "stream_stats.h"

#include <cstdio>

namespace tm4c {

void StreamStats::uartByte(Picos, uint8_t byte) {
  ++bytes_;
  if (firstBytes_.size() < kFirstBytesKept) firstBytes_.push_back(byte);
  if (byte == expected_) {
    if (byte == kFrameLast) {
      ++frames_;
      expected_ = kFrameFirst;
    } else {
      expected_ = static_cast<uint8_t>(byte << 1);
    }
  } else {
    expected_ = byte == kFrameFirst ? static_cast<uint8_t>(kFrameFirst << 1) : kFrameFirst;
  }
}

// Thousands of changes a second (the transmit lines' bit edges): the name
// is looked at by its letters, without string comparisons.
void StreamStats::pinChange(Picos, const std::string& pin, PinLevel level) {
  if (pin.size() < 2 || pin[0] != 'P') return;
  const char port = pin[1], bit = pin.size() == 3 ? pin[2] : '\0';
  if (port == 'N' && bit == '0' && level == PinLevel::High) ++ledFlashes_;
  if (port == 'K' || (port == 'N' && bit >= '3' && bit <= '5') || (port == 'J' && bit == '0')) ++busEvents_;
}

std::string StreamStats::summary() const {
  std::string first;
  for (uint8_t b : firstBytes_) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x ", b);
    first += buf;
  }
  if (!first.empty()) first.pop_back();
  char text[256];
  std::snprintf(text, sizeof text,
                "UART0 bytes:     %llu (first: %s)\nframes seen:     %llu\nLED flashes:     %llu\n"
                "parallel bus:    %llu events\n",
                static_cast<unsigned long long>(bytes_), first.empty() ? "none" : first.c_str(),
                static_cast<unsigned long long>(frames_), static_cast<unsigned long long>(ledFlashes_),
                static_cast<unsigned long long>(busEvents_));
  return text;
}

}  // namespace tm4c
