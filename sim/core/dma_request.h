// A peripheral's uDMA request lines, as the controller sees them: a single
// request (one item may move) and a burst request (an arbitration's worth
// may). A peripheral keeps the lines it last announced, so the controller
// hears of a change once.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tm4c {

struct DmaRequest {
  bool single = false;
  bool burst = false;
};

// The lines now, in a fixed order, against those last announced (`last`,
// updated): whether the controller must hear of a change.
inline bool dmaLinesChanged(uint32_t& last, std::initializer_list<DmaRequest> now) {
  uint32_t bits = 0, bit = 1;
  for (const DmaRequest& r : now) {
    bits |= (r.single ? bit : 0) | (r.burst ? bit << 1 : 0);
    bit <<= 2;
  }
  if (bits == last) return false;
  last = bits;
  return true;
}

}  // namespace tm4c
