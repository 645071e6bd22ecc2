// Virtual time of the board: an exact count of picoseconds since reset.
#pragma once

#include <cstdint>

namespace tm4c {

using Picos = uint64_t;

constexpr Picos kPicosPerNs = 1'000;
constexpr Picos kPicosPerUs = 1'000'000;
constexpr Picos kPicosPerMs = 1'000'000'000;
constexpr Picos kPicosPerS = 1'000'000'000'000;

constexpr Picos kNever = UINT64_MAX;

}  // namespace tm4c
