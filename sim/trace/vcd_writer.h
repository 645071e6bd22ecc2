// A Value Change Dump of the fixture's pins, as GTKWave and PulseView read
// it: one 1-bit wire per pin and the parallel bus PK0-PK7 as an 8-bit vector
// `PK`. Times in picoseconds, so UART bit edges keep their exact places.
//
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/time.h"
#include "periph/gpio.h"
#include "trace/output_file.h"

namespace tm4c {

class VcdWriter {
 public:
  // The pins recorded, in the order they are declared.
  static const std::vector<std::string>& tracedPins();

  // Throws std::runtime_error with a one-line reason when the file cannot be
  // created.
  explicit VcdWriter(const std::string& path);
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // Initial levels at time 0; call once before the first change.
  void begin(const std::map<std::string, PinLevel>& initial);
  void change(Picos time, const std::string& pin, PinLevel level);
  // Writes the end time and gives the file its name. Throws on a write error.
  void finish(Picos endTime);

 private:
  void writeTime(Picos time);
  void writeBus();

  OutputFile out_;
  std::FILE* file_;
  std::map<std::string, std::string> ids_;
  std::map<std::string, PinLevel> levels_;
  Picos lastTime_ = 0;
  bool timeWritten_ = false;
};

}  // namespace tm4c
