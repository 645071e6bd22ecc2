// A log of an SSI bus as the master drives it: the frame signal's changes
// and every frame, one line each, at their virtual time in nanoseconds:
//   "1000250 fss 0"          the frame signal fell (the device is selected)
//   "1000250 9f ff"          a frame began: what the master sent, what it
//                            received, in hex, as wide as the frame
//   "1002500 fss 1"          the frame signal rose
#pragma once

#include <cstdint>
#include <string>

#include "core/time.h"
#include "trace/output_file.h"

namespace tm4c {

class SsiLog {
 public:
  // Throws OutputError with a one-line reason.
  explicit SsiLog(const std::string& path) : out_(path, "the SSI log") {}
  SsiLog(const SsiLog&) = delete;
  SsiLog& operator=(const SsiLog&) = delete;

  void frameSignal(Picos t, bool level);
  void frame(Picos start, uint16_t sent, uint16_t received, unsigned bits);
  void finish() { out_.commit(); }
  OutputFile& file() { return out_; }

 private:
  OutputFile out_;
};

}  // namespace tm4c
