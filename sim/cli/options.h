// The command line of tm4c-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/time.h"

namespace tm4c {

struct Options {
  std::string firmware;
  std::optional<Picos> duration;  // none: run until interrupted
  std::string vcdPath;
  std::string uart0LogPath;
  std::string uart0InPath;
  std::optional<uint32_t> sramSeed;  // --sram-seed N (decimal or 0x hex): SRAM power-up pattern seed
  bool quiet = false;
  std::optional<uint16_t> gdbPort;  // --gdb PORT: listen on 127.0.0.1:PORT
  bool gdbWait = false;             // --gdb-wait: hold at reset until a debugger continues
  bool uart0Pty = false;            // --uart0-pty
  bool uart2Pty = false;            // --uart2-pty
  std::optional<bool> realtime;     // --realtime / --no-realtime; none: paced when a pty or GDB is attached
                                    // and no --for is given
  bool help = false;
};

// A duration such as "1s", "250ms", "1.5min"; units ns, us, ms, s, min, h.
// Returns nothing when the text is not a non-negative duration that fits.
std::optional<Picos> parseDuration(const std::string& text);

// Throws std::invalid_argument with a one-line message on a bad command line.
Options parseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace tm4c
