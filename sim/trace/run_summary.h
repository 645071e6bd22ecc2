// What a run did, for the person at the terminal (text) and for scripts and
// CI (--summary-json): virtual and wall time, how the run ended, the
// instructions and cycles run and the resets, the bytes each UART carried,
// the edges of each traced pin, guest errors, the fault if any, and the exit
// status. Figures true of any image; a fixture's own verdict is
// fixture-check's, from the VCD or the UART log of the same run.
//
// The JSON's "format" is 2: format 1 (no "format" key) had the fixture's
// figures uart0_bytes, uart0_first_bytes, frames, led_flashes and
// parallel_bus_events, which "uarts" and "pin_edges" replace.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/time.h"
#include "trace/uart_traffic.h"

namespace tm4c {

// "0.500000 s"
std::string formatSeconds(Picos t);

struct RunSummary {
  Picos virtualTime = 0;
  std::optional<Picos> asked;  // --for
  double wallSeconds = 0;
  int stopSignal = 0;          // the signal that ended the run, or 0
  bool killedByDebugger = false;  // GDB's kill ended the run before its end
  bool endedByGuestError = false;  // --strict ended the run at a guest error
  std::string outputError;     // the first failed write, or empty
  std::string fault;           // the board's halt report, or empty
  std::optional<Picos> haltedAt;  // when it halted; the UARTs then finished sending
  uint64_t guestErrors = 0;    // every report, repeats included
  uint64_t vcdMoved = 0;       // VCD changes written a nanosecond late
  // Bytes a UART's pseudo-terminal had no room for (its program not
  // reading), by UART number; only UARTs that dropped any.
  std::map<unsigned, uint64_t> terminalDrops;
  int exitStatus = 0;
  uint64_t instructions = 0, cycles = 0, resets = 0;
  // The chip's resets, when and why ("watchdog 0").
  std::vector<std::pair<Picos, std::string>> resetLog;
  std::vector<UartFigures> uarts;                          // those that carried traffic
  std::vector<std::pair<std::string, uint64_t>> pinEdges;  // each traced pin, by name

  // "time reached", "SIGTERM", "firmware fault", "guest error", "output failed"
  std::string ending() const;
  std::string text() const;
  std::string json() const;
};

}  // namespace tm4c
