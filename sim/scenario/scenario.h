// A scenario: what a firmware must do, as a list of steps run in virtual
// time against the board, read from a YAML file:
//
//   name: console echoes
//   steps:
//     - wait-uart: {uart: 0, text: "ready", timeout: 500ms}
//     - write-uart: {uart: 0, text: "hello\r"}
//     - expect-pin: {pin: PN1, for: 2s, period: 1s, duty: 50%}
//
// Each step is a one-key mapping. Durations carry their unit ("500ms", as
// --for takes them); `bytes:` is hex pairs separated by spaces ("01 02 04").
// A file that cannot be read or is not a scenario throws ScenarioError with
// one line: "FILE:LINE: what is wrong; what to write instead".
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/time.h"

namespace tm4c {

class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScenarioStep {
  enum class Kind {
    WaitUart,             // uart, pattern (text/bytes/regex), timeout
    ExpectNoUart,         // uart, window; with a pattern only that text must not come
    WriteUart,            // uart, pattern.text (the bytes to send)
    SetPin,               // pin, level (none: let go)
    Press,                // pin, window: driven low, then let go
    ExpectPin,            // pin; level now, or over a window: toggles, period, duty, stays
    WaitPin,              // pin, edge or level, timeout
    ExpectMemory,         // symbol or address, size, value
    ExpectRegister,       // registerName ("UART0.CTL"), value, mask
    Delay,                // window
    ExpectNoGuestErrors,  //
    ExpectReset,          // resetCause; with a timeout, waits for it
    SetAnalog,            // pin, volts
  };
  // Which resets an expect-reset accepts.
  enum class ResetKind { Any, Software, Watchdog, Watchdog0, Watchdog1, Debugger };
  enum class Edge { Rising, Falling, Any };
  Kind kind;
  std::string keyword;  // as written: "wait-uart"
  int line;             // in the file, from 1

  unsigned uart = 0;
  // What a UART step looks for or sends: text or bytes as they are, or a
  // regular expression (ECMAScript) when `regex` is set.
  std::string pattern;
  bool regex = false;
  bool binary = false;  // given as bytes:, and shown as hex pairs
  bool hasPattern = false;
  Picos timeout = 0;  // wait-uart, wait-pin
  Picos window = 0;   // expect-no-uart, press, delay, expect-pin over a window

  std::string pin;  // "PN1"
  std::optional<bool> level;
  std::optional<Edge> edge;
  // expect-pin over a window
  std::optional<uint64_t> toggles;
  std::optional<double> periodSeconds;  // period, or 1/frequency
  std::optional<double> duty;           // 0..1
  double tolerance = 0.01;              // relative, for period and duty
  std::optional<bool> stays;

  std::string symbol;  // expect-memory by symbol
  uint32_t address = 0;
  unsigned size = 4;  // bytes, 1, 2 or 4
  ResetKind resetCause = ResetKind::Any;
  double volts = 0;
  std::string registerName;
  uint32_t value = 0;
  uint32_t mask = 0xFFFFFFFF;
};

struct Scenario {
  std::string path;
  std::string name;
  std::vector<ScenarioStep> steps;
};

// Reads and checks `path`. Pins are checked against the chip's pins; symbols
// and register names are checked against the image and the board when the
// scenario is attached to them.
Scenario loadScenario(const std::string& path);

}  // namespace tm4c
