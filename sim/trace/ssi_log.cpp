#include "ssi_log.h"

#include <cstdio>

namespace tm4c {

void SsiLog::frameSignal(Picos t, bool level) {
  char line[48];
  const int n = std::snprintf(line, sizeof line, "%llu fss %d\n", static_cast<unsigned long long>(t / kPicosPerNs),
                              level ? 1 : 0);
  out_.write(line, static_cast<size_t>(n));
}

void SsiLog::frame(Picos start, uint16_t sent, uint16_t received, unsigned bits) {
  const int digits = static_cast<int>((bits + 3) / 4);
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%llu %0*x %0*x\n", static_cast<unsigned long long>(start / kPicosPerNs),
                              digits, sent, digits, received);
  out_.write(line, static_cast<size_t>(n));
}

}  // namespace tm4c
