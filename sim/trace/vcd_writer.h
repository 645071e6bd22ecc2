// A Value Change Dump of the board's pins, as PulseView, sigrok-cli and
// GTKWave read it: one 1-bit wire per pin and, when asked for, the bus
// PK0-PK7 also as an 8-bit vector `PK` (GTKWave shows it; libsigrok's VCD
// input refuses vectors, so it is off by default).
//
// The pins are those declared at begin() and, when more may follow, those
// added as the run goes (addPin: a pin the firmware has just configured).
// A VCD declares every wire in its header, before any change, so:
// - written to a regular file (a hidden temporary file until the end), the
//   header is written last, into room kept for it at the start: the wires
//   are exactly the pins declared and added, each at its power-up level at
//   time 0 and at its own level from the time it was added;
// - written to a stream (a FIFO, a terminal), which cannot wait, the header
//   comes first and declares every pin that may be added.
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
#include <utility>
#include <vector>

#include "core/time.h"
#include "periph/gpio.h"
#include "trace/output_file.h"

namespace tm4c {

class VcdWriter {
 public:
  static constexpr Picos kTimescale = kPicosPerNs;

  using PinLevels = std::vector<std::pair<std::string, PinLevel>>;

  // Throws OutputError with a one-line reason when the file cannot be
  // created.
  explicit VcdWriter(const std::string& path, bool withBus = false);
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // Call once, before the first change: the pins recorded from the start
  // and their levels at time 0, and the pins that may be added later with
  // theirs (none: the set is complete).
  void begin(const PinLevels& declared, const PinLevels& mayFollow = {});
  // Records `pin` (one of mayFollow) from `time` on, at `level`.
  void addPin(Picos time, const std::string& pin, PinLevel level);
  // A change of a pin not recorded is ignored.
  void change(Picos time, const std::string& pin, PinLevel level);
  // A $comment at `time` among the changes (where the chip was reset).
  void comment(Picos time, const std::string& text);
  // Writes the end time (and, for a regular file, the header), and gives the
  // file its name. Throws OutputError.
  void finish(Picos endTime);

  // Every pin recorded so far, sorted by name.
  std::vector<std::string> pins() const;
  OutputFile& file() { return out_; }
  // Changes written a tick later than their exact time, to keep a pin's
  // two changes within one tick apart.
  uint64_t moved() const { return moved_; }

 private:
  struct Trace {
    std::string id;
    PinLevel initial;  // at time 0, as the header's $dumpvars gives it
    PinLevel level;
    uint64_t lastTick;
    bool changed;
    bool recorded;
  };
  std::string header(bool all) const;
  void record(const std::string& pin, PinLevel initial);
  void writeChange(Picos time, Trace& t, PinLevel level, bool isBusPin);
  void writeTick(uint64_t tick);
  void writeBus();

  OutputFile out_;
  bool withBus_;
  bool headerLast_ = false;  // the header goes into room kept at the start
  size_t headerRoom_ = 0;
  std::map<std::string, Trace> pins_;  // every pin recorded or that may be
  unsigned nextId_ = 0;
  uint64_t tick_ = 0, moved_ = 0;
};

}  // namespace tm4c
