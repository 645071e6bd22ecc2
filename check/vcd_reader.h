// Reads a Value Change Dump as a stream, in constant memory, in the dialects
// met here: tm4c-sim's (1 ns, one change a line, `z` for a floating pin) and
// sigrok-cli's or PulseView's (`$timescale 10 ns $end`, several changes on
// one `#time` line, identifiers from `!`, scope `libsigrok`, `0`/`1` only).
// Vectors and reals are read past; only 1-bit wires are reported.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/time.h"

namespace fixture {

struct VcdWire {
  std::string name;   // as declared, without the scope
  std::string scope;  // dotted path of the scopes around it
};

class VcdReader {
 public:
  // Reads the header. Throws SourceError when the file cannot be opened or
  // is not a VCD.
  explicit VcdReader(const std::string& path);
  ~VcdReader();
  VcdReader(const VcdReader&) = delete;
  VcdReader& operator=(const VcdReader&) = delete;

  const std::vector<VcdWire>& wires() const { return wires_; }
  tm4c::Picos timescale() const { return timescale_; }
  // The capture's sample period: from the sample rate sigrok-cli and
  // PulseView state ("META samplerate: N", "$comment Acquisition with 18/18
  // channels at 23.8 MHz $end"), otherwise the timescale.
  tm4c::Picos samplePeriod() const { return samplePeriod_ ? samplePeriod_ : timescale_; }

  // Calls `change` for every change of a 1-bit wire, in file order: the
  // time in picoseconds, the wire's index in wires(), and '0', '1', 'x' or
  // 'z'. Returns the last time in the file. Throws SourceError on a read
  // error or a malformed body.
  using Change = std::function<void(tm4c::Picos time, size_t wire, char level)>;
  tm4c::Picos read(const Change& change);

 private:
  bool token(std::string& out);
  void skipToEnd(const std::string& keyword);
  void readHeader();
  void sampleRate(const std::string& number, const std::string& unit);
  std::string location() const;

  std::string path_;
  FILE* file_ = nullptr;
  std::vector<char> buffer_;
  size_t at_ = 0, size_ = 0;
  uint64_t line_ = 1;
  std::vector<VcdWire> wires_;
  std::unordered_map<std::string, std::vector<size_t>> byId_;  // one identifier may name several wires
  tm4c::Picos timescale_ = 0;
  tm4c::Picos samplePeriod_ = 0;
};

}  // namespace fixture
