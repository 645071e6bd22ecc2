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

void StreamStats::pinChange(Picos, const std::string& pin, PinLevel level) {
  if (pin == "PN0" && level == PinLevel::High) ++ledFlashes_;
  if (pin.compare(0, 2, "PK") == 0 || pin == "PN3" || pin == "PN4" || pin == "PN5" || pin == "PJ0") ++busEvents_;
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
