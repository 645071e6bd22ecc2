// A log of the bytes a UART transmits: one line per byte, the virtual time of
// its start bit in nanoseconds and the byte in hex ("2083333 01"); a reset of
// the chip is a line of its own, "# 12000000 reset: watchdog 0".
#pragma once

#include <cstdint>
#include <string>

#include "core/time.h"
#include "trace/output_file.h"

namespace tm4c {

class UartLog {
 public:
  // Throws OutputError with a one-line reason.
  explicit UartLog(const std::string& path);
  UartLog(const UartLog&) = delete;
  UartLog& operator=(const UartLog&) = delete;

  void byte(Picos startBit, uint8_t value);
  // A line that is not a byte, "# <ns> <text>": where the chip was reset.
  void note(Picos time, const std::string& text);
  void finish() { out_.commit(); }
  OutputFile& file() { return out_; }

 private:
  OutputFile out_;
};

}  // namespace tm4c
