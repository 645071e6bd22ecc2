// A fresh virtual board running the shipped fixture.elf, with recorders for
// what an observer of the pins, the line and the memory can see.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../support/pin_record.h"
#include "board/board.h"

namespace tm4c::testing {

struct SentByte {
  Picos start;
  uint8_t value;
};

struct DecodedByte {
  Picos start;
  uint8_t value;
  bool framingError;
};

class FixtureOnBoard : public ::testing::Test {
 protected:
  static const ElfImage& image() {
    static const ElfImage loaded = ElfImage::load(FIXTURE_ELF);
    return loaded;
  }

  FixtureOnBoard() : board(image()) {
    board.uart0.onTransmitStart = [this](uint8_t byte, Picos t) { uart0.push_back({t, byte}); };
    pins.attach(board);
  }

  uint32_t var(const std::string& name) const { return board.address(name); }
  uint8_t read8(const std::string& name) const { return board.read8(var(name)); }
  uint32_t read32(const std::string& name) const { return board.read32(var(name)); }

  PinLevel levelAt(const std::string& pin, Picos t) const { return pins.levelAt(pin, t); }
  size_t risingEdges(const std::string& pin, Picos from = 0, Picos to = kNever) const {
    return pins.risingEdges(pin, from, to);
  }
  std::vector<Picos> highPulses(const std::string& pin, Picos from = 0, Picos to = kNever) const {
    return pins.highPulses(pin, from, to);
  }
  // 8-N-1 decoded from the recorded levels of `pin`, sampled mid-bit.
  std::vector<DecodedByte> decodeSerial(const std::string& pin, unsigned baud) const {
    std::vector<DecodedByte> bytes;
    auto it = pins.find(pin);
    if (it == pins.end()) return bytes;
    const Picos bit = kPicosPerS / baud;
    Picos busyUntil = 0;
    for (const Edge& e : it->second) {
      if (e.level != PinLevel::Low || e.time < busyUntil) continue;
      if (e.time + 10 * bit > board.now()) break;  // still on the wire
      auto high = [&](unsigned k) { return levelAt(pin, e.time + k * bit + bit / 2) == PinLevel::High; };
      uint8_t value = 0;
      for (unsigned k = 0; k < 8; ++k)
        if (high(k + 1)) value |= static_cast<uint8_t>(1u << k);
      bytes.push_back({e.time, value, !high(9)});
      busyUntil = e.time + 9 * bit + bit / 2;
    }
    return bytes;
  }
  std::vector<uint8_t> sentValues() const {
    std::vector<uint8_t> v;
    for (const auto& b : uart0) v.push_back(b.value);
    return v;
  }

  Board board;
  std::vector<SentByte> uart0;
  PinRecord pins;
};

}  // namespace tm4c::testing
