// Durations as tm4c-sim and fixture-check take them on the command line.
#pragma once

#include <optional>
#include <string>

#include "core/time.h"

namespace tm4c {

// A duration such as "1s", "250ms", "1.5min"; units ns, us, ms, s, min, h.
// Returns nothing when the text is not a non-negative duration that fits.
std::optional<Picos> parseDuration(const std::string& text);

}  // namespace tm4c
