// A log of the bytes a UART transmits: one line per byte, the virtual time of
// its start bit in nanoseconds and the byte in hex ("2083333 01").
// Written under a temporary name and renamed when the run ends cleanly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/time.h"
#include "trace/output_file.h"

namespace tm4c {

class UartLog {
 public:
  // Throws std::runtime_error with a one-line reason.
  explicit UartLog(const std::string& path);
  UartLog(const UartLog&) = delete;
  UartLog& operator=(const UartLog&) = delete;

  void byte(Picos startBit, uint8_t value);
  void finish();

 private:
  OutputFile out_;
};

}  // namespace tm4c
