// The fixture's transmit frame as an observer of UART0 sees it, and its
// transmit cursor as read from a running board.
#pragma once

#include <cstdint>
#include <vector>

#include "board/board.h"

namespace tm4c::testing {

constexpr uint32_t kFrameLength = 8;
// Every frame after the first.
inline const std::vector<uint8_t> kFrame = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
// The first: main's own 01, then seven from transmit-done interrupts.
inline const std::vector<uint8_t> kFirstFrame = {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};

// The cursor must always point into txBuffer or just past its last byte (a
// finished frame not yet rewound).
inline bool cursorInsideFrame(const Board& board) {
  const uint32_t cursor = board.read32(board.address("txPtr"));
  const uint32_t first = board.address("txBuffer");
  return cursor >= first && cursor <= first + kFrameLength;
}

}  // namespace tm4c::testing
