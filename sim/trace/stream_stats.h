// What a person wants to know about a run, gathered from the outside: bytes
// UART0 sent (and when), walking-ones frames completed, LED flashes on PN0,
// activity on the parallel bus and its clock and framing lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/time.h"
#include "periph/gpio.h"

namespace tm4c {

class StreamStats {
 public:
  static constexpr uint8_t kFrameFirst = 0x01, kFrameLast = 0x80;
  static constexpr size_t kFirstBytesKept = 16;

  void uartByte(Picos startBit, uint8_t byte);
  void pinChange(Picos time, const std::string& pin, PinLevel level);

  uint64_t bytes() const { return bytes_; }
  // Frames 01 02 04 08 10 20 40 80 sent whole, nothing between their bytes.
  uint64_t frames() const { return frames_; }
  const std::vector<uint8_t>& firstBytes() const { return firstBytes_; }
  uint64_t ledFlashes() const { return ledFlashes_; }
  uint64_t busEvents() const { return busEvents_; }

  std::string summary() const;

 private:
  uint64_t bytes_ = 0, frames_ = 0, ledFlashes_ = 0, busEvents_ = 0;
  uint8_t expected_ = kFrameFirst;
  std::vector<uint8_t> firstBytes_;
};

}  // namespace tm4c
