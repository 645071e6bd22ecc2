// A Value Change Dump of the fixture's pins, as PulseView, sigrok-cli and
// GTKWave read it: one 1-bit wire per pin and, when asked for, the parallel
// bus PK0-PK7 also as an 8-bit vector `PK` (GTKWave shows it; libsigrok's
// VCD input refuses vectors, so it is off by default).
//
// Times are whole nanoseconds (timescale 1 ns), the board's picosecond time
// rounded down: a 1 GHz grid, fine enough for latch pulses one 120 MHz cycle
// (8.33 ns) wide, coarse enough that sigrok decodes a second of trace
// quickly. A pin that changes again within the nanosecond of its previous
// change has that change written one nanosecond later, never dropped, so a
// sub-nanosecond pulse stays visible; such moves are counted (moved()).
// Later changes of other pins never go back in time past a moved one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/time.h"
#include "periph/gpio.h"
#include "trace/output_file.h"

namespace tm4c {

class VcdWriter {
 public:
  static constexpr Picos kTimescale = kPicosPerNs;

  // The pins always recorded, in the order they are declared.
  static const std::vector<std::string>& tracedPins();

  // Records tracedPins() and, after them, each of `morePins` not among them
  // (the pins a stimulus drives). Throws OutputError with a one-line reason
  // when the file cannot be created.
  VcdWriter(const std::string& path, bool withBus, const std::vector<std::string>& morePins = {});
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // Initial levels at time 0; call once before the first change.
  void begin(const std::map<std::string, PinLevel>& initial);
  void change(Picos time, const std::string& pin, PinLevel level);
  // Writes the end time and gives the file its name. Throws OutputError.
  void finish(Picos endTime);

  // Every pin recorded, in the order declared.
  const std::vector<std::string>& pins() const { return order_; }
  OutputFile& file() { return out_; }
  // Changes written a tick later than their exact time, to keep a pin's
  // two changes within one tick apart.
  uint64_t moved() const { return moved_; }

 private:
  struct Trace {
    char id;
    PinLevel level;
    uint64_t lastTick;
    bool changed;
  };
  void writeTick(uint64_t tick);
  void writeBus();

  OutputFile out_;
  bool withBus_;
  std::map<std::string, Trace> pins_;
  std::vector<std::string> order_;
  uint64_t tick_ = 0, moved_ = 0;
};

}  // namespace tm4c
