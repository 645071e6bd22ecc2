// --pin PIN=LEVEL@TIME[,LEVEL@TIME...]: the outside world drives a pin over
// virtual time, as a button, a jumper or a signal generator would. LEVEL is
// 0, 1 or z (let go: the pin's pull or its own output decides); TIME is a
// duration from power-up ("0", "10ms", "1.5s"), strictly increasing along the
// list. A pin the chip drives as an output ignores the outside world (the
// board models no contention). Example, the LaunchPad's user switch SW1 on
// PJ0 (pressed pulls it low) pressed at 10 ms for 2 ms:
//   --pin PJ0=1@0,0@10ms,1@12ms
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/time.h"

namespace tm4c {

class Board;

struct PinStimulus {
  struct Drive {
    Picos time;
    std::optional<bool> level;  // none: let go
  };
  std::string pin;  // "PJ0"
  char port;
  uint8_t index;
  std::vector<Drive> drives;
};

// Throws std::invalid_argument with a one-line message naming what is wrong.
PinStimulus parsePinStimulus(const std::string& text);

// Schedules the stimulus's drives on `board`, which must outlive nothing
// more than the board itself (the events hold the port).
void drivePin(Board& board, const PinStimulus& stimulus);

}  // namespace tm4c
