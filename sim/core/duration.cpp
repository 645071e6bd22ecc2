#include "duration.h"

#include <cctype>
#include <cstdint>

namespace tm4c {

std::optional<Picos> parseDuration(const std::string& text) {
  size_t i = 0;
  unsigned __int128 whole = 0, fraction = 0, fractionScale = 1;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    whole = whole * 10 + static_cast<unsigned>(text[i++] - '0');
    digits = true;
    if (whole > UINT64_MAX) return std::nullopt;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      if (fractionScale < 1'000'000'000'000'000ull) {
        fraction = fraction * 10 + static_cast<unsigned>(text[i] - '0');
        fractionScale *= 10;
      }
      ++i;
      digits = true;
    }
  }
  if (!digits) return std::nullopt;
  const std::string unit = text.substr(i);
  Picos scale;
  if (unit == "ns") scale = kPicosPerNs;
  else if (unit == "us") scale = kPicosPerUs;
  else if (unit == "ms") scale = kPicosPerMs;
  else if (unit == "s") scale = kPicosPerS;
  else if (unit == "min") scale = 60 * kPicosPerS;
  else if (unit == "h") scale = 3600 * kPicosPerS;
  else return std::nullopt;
  unsigned __int128 total = whole * scale + fraction * scale / fractionScale;
  if (total >= UINT64_MAX) return std::nullopt;
  return static_cast<Picos>(total);
}

}  // namespace tm4c
