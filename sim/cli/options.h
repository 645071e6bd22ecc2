// The command line of tm4c-sim.
#pragma once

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
  bool quiet = false;
  bool fastForward = true;  // --no-fast-forward sets false
  bool help = false;
};

// A duration such as "1s", "250ms", "1.5min"; units ns, us, ms, s, min, h.
// Returns nothing when the text is not a non-negative duration that fits.
std::optional<Picos> parseDuration(const std::string& text);

// Throws std::invalid_argument with a one-line message on a bad command line.
Options parseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace tm4c
