// What the fixture's UART0 stream must look like, stated once for the
// checker and the tests: the walking-ones frame, each byte one bit set, sent
// back to back at 4800 baud 8-N-1, about 60 frames a second. The first frame
// after reset carries main's own 0x01 and then seven bytes from the transmit
// interrupt, so it repeats 0x01 and lacks 0x80.
#pragma once

#include <array>
#include <cstdint>

namespace fixture {

constexpr unsigned kBaud = 4800;
constexpr unsigned kBitsPerChar = 10;  // start, 8 data, stop
constexpr double kCharsPerSecond = double(kBaud) / kBitsPerChar;
constexpr size_t kFrameLength = 8;
constexpr std::array<uint8_t, kFrameLength> kFrame = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
constexpr std::array<uint8_t, kFrameLength> kFirstFrame = {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};
constexpr double kFramesPerSecond = kCharsPerSecond / kFrameLength;  // 60

// A byte some frame carries: exactly one bit set.
constexpr bool isFrameByte(uint8_t b) { return b != 0 && (b & (b - 1)) == 0; }

}  // namespace fixture
