// The fixture's transmit frame as an observer of UART0 sees it, and its
// transmit cursor as read from a running board.
#pragma once

#include <cstdint>
#include <vector>

#include "board/board.h"
#include "walking_ones.h"  // fixture-check's: what the stream must look like, stated once

namespace tm4c::testing {

constexpr uint32_t kFrameLength = fixture::kFrameLength;
// Every frame after the first.
inline const std::vector<uint8_t> kFrame(fixture::kFrame.begin(), fixture::kFrame.end());
// The first: main's own 01, then seven from transmit-done interrupts.
inline const std::vector<uint8_t> kFirstFrame(fixture::kFirstFrame.begin(), fixture::kFirstFrame.end());

// The cursor must always point into txBuffer or just past its last byte (a
// finished frame not yet rewound).
inline bool cursorInsideFrame(const Board& board) {
  const uint32_t cursor = board.read32(board.address("txPtr"));
  const uint32_t first = board.address("txBuffer");
  return cursor >= first && cursor <= first + kFrameLength;
}

}  // namespace tm4c::testing
