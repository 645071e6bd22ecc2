// The ssi_spi image: SSI0 as an SPI master in loopback and to a device on
// the bus, every frame decoded off the pins at the clock edges the mode
// samples on, and timed to the cycle. The udma_ssi image: a loopback
// transfer fed and drained by the uDMA.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCycle = kPicosPerS / 16'000'000;
constexpr Picos kBit = 4 * kCycle;  // CPSDVSR 2 x (1 + SCR 1)

// What a logic analyser decodes: the frames on `data` while PA3 is low,
// 8 bits each, sampled at PA2's edges to `sampleLevel`.
struct Frame {
  Picos start;
  uint32_t value;
  std::vector<Picos> sampleTimes;
};

std::vector<Frame> decode(const PinRecord& pins, const std::string& data, PinLevel sampleLevel) {
  std::vector<Frame> frames;
  for (const Edge& fss : pins.at("PA3")) {
    if (fss.level != PinLevel::Low) continue;
    Frame f{fss.time, 0, {}};
    for (const Edge& clk : pins.at("PA2")) {
      if (clk.time <= fss.time || clk.level != sampleLevel || f.sampleTimes.size() == 8) continue;
      if (pins.levelAt("PA3", clk.time) != PinLevel::Low) break;
      f.value = f.value << 1 | (pins.levelAt(data, clk.time) == PinLevel::High);
      f.sampleTimes.push_back(clk.time);
    }
    frames.push_back(f);
  }
  return frames;
}

std::unique_ptr<ImageOnBoard> runWithDevice() {
  return expectModesAgree(
      "ssi_spi", [](ImageOnBoard& r) { r.board.runFor(ms(1)); },
      [](ImageOnBoard& r) {
        // The device sees every frame on the bus, the loopback frames too
        // (their answers go unread: the receiver takes the transmit bits).
        auto answers =
            std::make_shared<std::deque<uint16_t>>(std::deque<uint16_t>{0x11, 0x22, 0x33, 0xFF, 0xEF, 0x40});
        r.board.attachSsiDevice(0, [answers](unsigned) {
          const uint16_t next = answers->empty() ? 0xFF : answers->front();
          if (!answers->empty()) answers->pop_front();
          return next;
        });
      });
}

TEST(SsiSpi, LoopbackAndADeviceExchangeTheirBytes) {
  const auto run = runWithDevice();
  const uint32_t loopback = run->board.address("loopedBack"), answered = run->board.address("answered");
  EXPECT_EQ(run->board.read32(loopback), 0xA5u);
  EXPECT_EQ(run->board.read32(loopback + 4), 0x3Cu);
  EXPECT_EQ(run->board.read32(loopback + 8), 0x81u);
  EXPECT_EQ(run->board.read32(answered), 0xFFu);
  EXPECT_EQ(run->board.read32(answered + 4), 0xEFu);
  EXPECT_EQ(run->board.read32(answered + 8), 0x40u);
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

TEST(SsiSpi, BitsAndFrameSignalOnThePinsToTheCycle) {
  const auto run = runWithDevice();
  // Mode 0 frames (loopback) sample on rising edges, mode 3 on rising edges
  // too (the second edge of a clock idling high).
  const auto out = decode(run->pins, "PA4", PinLevel::High);
  const auto in = decode(run->pins, "PA5", PinLevel::High);
  ASSERT_EQ(out.size(), 4u) << "mode 0: FSS pulsed between its three frames; mode 3: one low stretch";
  EXPECT_EQ(out[0].value, 0xA5u);
  EXPECT_EQ(out[1].value, 0x3Cu);
  EXPECT_EQ(out[2].value, 0x81u);
  EXPECT_EQ(out[3].value, 0x9Fu);
  EXPECT_EQ(in[3].value, 0xFFu);
  for (size_t f = 0; f < 3; ++f) {
    ASSERT_EQ(out[f].sampleTimes.size(), 8u);
    for (size_t b = 0; b < 8; ++b)
      EXPECT_EQ(out[f].sampleTimes[b] - out[f].start, kBit / 2 + b * kBit) << "frame " << f << " bit " << b;
  }
  // Mode 0, back to back: each frame 8 bits, FSS high for one bit between.
  EXPECT_EQ(out[1].start - out[0].start, 9 * kBit);
  EXPECT_EQ(out[2].start - out[1].start, 9 * kBit);
  // Mode 3: the frame signal stays low across the three frames (24 bits).
  EXPECT_EQ(run->pins.levelAt("PA3", out[3].start + 24 * kBit - 1), PinLevel::Low);
  EXPECT_EQ(run->pins.levelAt("PA3", out[3].start + 24 * kBit), PinLevel::High);
  // Second edges of a clock idling high: rising at the end of each bit.
  EXPECT_EQ(out[3].sampleTimes[0] - out[3].start, kBit);
}

// The uDMA keeps the transmit FIFO fed: the eleven frames go out back to
// back, FSS pulsed for a bit between them, and each comes back into memory.
TEST(SsiSpi, TheUdmaFeedsAndDrainsALoopbackTransfer) {
  const auto run = expectModesAgree("udma_ssi", [](ImageOnBoard& r) { r.board.runFor(ms(1)); });
  const std::vector<uint32_t> message = {0xA5, 0x3C, 0x81, 0x7E, 0x01, 0x80, 0xFF, 0x00, 0x5A, 0xC3, 0x18};
  const auto out = decode(run->pins, "PA4", PinLevel::High);
  ASSERT_EQ(out.size(), message.size());
  for (size_t f = 0; f < out.size(); ++f) {
    EXPECT_EQ(out[f].value, message[f]) << "frame " << f;
    EXPECT_EQ(run->board.read8(run->board.address("received") + f), message[f]) << "byte " << f;
    if (f) {
      EXPECT_EQ(out[f].start - out[f - 1].start, 9 * kBit) << "frame " << f;
    }
  }
  EXPECT_EQ(run->read32("transmitDone"), 1u);
  EXPECT_EQ(run->read32("receiveDone"), 1u);
  EXPECT_EQ(run->board.ssi(0).peek(ssi::RIS) & (ssi::INT_DMATX | ssi::INT_DMARX), 0u) << "cleared by the handler";
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

}  // namespace
}  // namespace tm4c::testing
