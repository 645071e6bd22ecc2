// The i2c_eeprom image: I2C0 as master to a 24C32-style EEPROM at 0x50,
// its page write, acknowledge polling through the write cycle and a
// sequential read, and a NACK where nothing answers; the bus decoded off
// PB2 (SCL) and PB3 (SDA) as a logic analyser would, timed to the cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "../support/image_on_board.h"
#include "periph/i2c_eeprom.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCycle = kPicosPerS / 16'000'000;
constexpr Picos kTick = 2 * (1 + 7) * kCycle;  // 2 x (1 + TPR 7) clocks
constexpr uint8_t kPart = 0x50;
constexpr uint32_t kWord = 0x0010;

// One byte on the bus: its value, SDA low at the ninth clock, and the times
// SCL rose for each of its nine bits.
struct Byte {
  uint8_t value = 0;
  bool acked = false;
  std::vector<Picos> rises;
};
// From a START to the next START or STOP.
struct Transfer {
  Picos start = 0, end = 0;
  std::vector<Byte> bytes;
  bool stopped = false;
};

std::vector<Transfer> decode(const PinRecord& pins) {
  struct Change {
    Picos time;
    bool scl;
    bool high;
  };
  std::vector<Change> changes;
  for (const Edge& e : pins.at("PB2")) changes.push_back({e.time, true, e.level != PinLevel::Low});
  for (const Edge& e : pins.at("PB3")) changes.push_back({e.time, false, e.level != PinLevel::Low});
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.time < b.time; });
  std::vector<Transfer> transfers;
  bool scl = true, sda = true;
  Byte byte;
  for (const Change& c : changes) {
    if (c.scl) {
      if (c.high && !scl && !transfers.empty()) {
        byte.rises.push_back(c.time);
        if (byte.rises.size() <= 8) byte.value = static_cast<uint8_t>(byte.value << 1 | sda);
        else {
          byte.acked = !sda;
          transfers.back().bytes.push_back(byte);
          byte = Byte{};
        }
      }
      scl = c.high;
      continue;
    }
    if (scl && sda && !c.high) {  // START
      if (!transfers.empty() && !transfers.back().stopped) transfers.back().end = c.time;
      transfers.push_back({c.time, 0, {}, false});
      byte = Byte{};
    } else if (scl && !sda && c.high && !transfers.empty()) {  // STOP
      transfers.back().end = c.time;
      transfers.back().stopped = true;
    }
    sda = c.high;
  }
  return transfers;
}

struct PartOnBus {
  std::unique_ptr<ImageOnBoard> board;
  std::vector<std::unique_ptr<I2cEeprom>> parts;  // one per board: the two modes' runs
};

PartOnBus runWithPart() {
  PartOnBus run;
  run.board = expectModesAgree(
      "i2c_eeprom", [](ImageOnBoard& r) { r.board.runFor(ms(20)); },
      [&run](ImageOnBoard& r) {
        run.parts.push_back(std::make_unique<I2cEeprom>(kPart, std::vector<uint8_t>(4096, 0xFF), r.board.scheduler));
        r.board.attachI2cDevice(0, *run.parts.back());
      });
  return run;
}

TEST(I2cEeprom, WritesAndReadsThePartAndIsNackedWhereNothingAnswers) {
  const PartOnBus run = runWithPart();
  const ImageOnBoard& r = *run.board;
  EXPECT_EQ(r.read32("bootCount"), 1u) << "erased, 0xFF counts as 0";
  const uint32_t readBack = r.board.address("readBack");
  EXPECT_EQ(r.board.read8(readBack), 1u);
  EXPECT_EQ(r.board.read8(readBack + 1), 'O');
  EXPECT_EQ(r.board.read8(readBack + 2), 'K');
  EXPECT_EQ(r.read32("errorsSeen"), 0u);
  EXPECT_EQ(r.read32("nackStatus") & (i2c::MCS_ERROR | i2c::MCS_ADRACK | i2c::MCS_DATACK | i2c::MCS_BUSY),
            i2c::MCS_ERROR | i2c::MCS_ADRACK);
  const auto& content = run.parts.back()->content();
  EXPECT_EQ(content[kWord], 1u);
  EXPECT_EQ(content[kWord + 1], 'O');
  EXPECT_EQ(content[kWord + 2], 'K');
  EXPECT_EQ(content[kWord + 3], 0xFFu);
  EXPECT_TRUE(r.board.guestErrors().empty()) << r.board.guestErrors().front();
}

TEST(I2cEeprom, StartAddressAndAckOnThePinsToTheCycle) {
  const PartOnBus run = runWithPart();
  const auto transfers = decode(run.board->pins);
  ASSERT_GE(transfers.size(), 3u);
  // The word address written, then a repeated START to read one byte,
  // not acknowledged, and a STOP.
  const Transfer& set = transfers[0];
  ASSERT_EQ(set.bytes.size(), 3u);
  EXPECT_EQ(set.bytes[0].value, kPart << 1);
  EXPECT_EQ(set.bytes[1].value, kWord >> 8);
  EXPECT_EQ(set.bytes[2].value, kWord & 0xFF);
  for (const Byte& b : set.bytes) EXPECT_TRUE(b.acked);
  EXPECT_FALSE(set.stopped);
  const Transfer& get = transfers[1];
  ASSERT_EQ(get.bytes.size(), 2u);
  EXPECT_EQ(get.bytes[0].value, kPart << 1 | 1);
  EXPECT_TRUE(get.bytes[0].acked);
  EXPECT_EQ(get.bytes[1].value, 0xFFu);
  EXPECT_FALSE(get.bytes[1].acked) << "the master's NACK ends the read";
  EXPECT_TRUE(get.stopped);

  // From the START: SCL falls a high phase (4 ticks) later; each bit's SCL
  // rises 6 ticks into its 10-tick period, SDA having changed at 3.
  const PinRecord& pins = run.board->pins;
  EXPECT_EQ(pins.levelAt("PB2", set.start), PinLevel::High);
  EXPECT_EQ(pins.levelAt("PB2", set.start + 4 * kTick - 1), PinLevel::High);
  EXPECT_EQ(pins.levelAt("PB2", set.start + 4 * kTick), PinLevel::Low);
  const Byte& address = set.bytes[0];
  for (size_t bit = 0; bit < 9; ++bit) {
    const Picos fell = set.start + 4 * kTick + bit * 10 * kTick;
    EXPECT_EQ(address.rises[bit] - fell, 6 * kTick) << "bit " << bit;
    const PinLevel level = bit < 8 ? ((address.value >> (7 - bit)) & 1 ? PinLevel::High : PinLevel::Low) : PinLevel::Low;
    EXPECT_EQ(pins.levelAt("PB3", fell + 3 * kTick), level) << "bit " << bit << " on SDA 3 ticks into the low phase";
  }
  // The ACK: the part holds SDA low from the ninth bit's change point
  // until 3 ticks after its clock falls.
  const Picos ackFell = set.start + 4 * kTick + 8 * 10 * kTick;
  EXPECT_EQ(pins.levelAt("PB3", ackFell + 10 * kTick - 1), PinLevel::Low);
  // A repeated START: SDA let go in the low phase, SCL up, SDA down 4 ticks later.
  EXPECT_EQ(pins.levelAt("PB2", get.start), PinLevel::High);
  EXPECT_EQ(pins.levelAt("PB2", get.start - 4 * kTick), PinLevel::High);
  EXPECT_EQ(pins.levelAt("PB2", get.start - 4 * kTick - 1), PinLevel::Low);
  EXPECT_EQ(pins.levelAt("PB2", get.start + 4 * kTick), PinLevel::Low);
  // Where SDA passes from one side to the other (the ACK), it does not rise
  // between them: no two changes at one time, which a VCD would show as a
  // pulse of no width.
  const auto& sda = pins.at("PB3");
  for (size_t i = 1; i < sda.size(); ++i) ASSERT_LT(sda[i - 1].time, sda[i].time) << "change " << i;
}

TEST(I2cEeprom, TheWriteCycleNacksThePartsAddressUntilItEnds) {
  const PartOnBus run = runWithPart();
  const auto transfers = decode(run.board->pins);
  // The page write: word address, count and "OK", then STOP.
  const Transfer& page = transfers[2];
  ASSERT_EQ(page.bytes.size(), 6u);
  EXPECT_EQ(page.bytes[3].value, 1u);
  EXPECT_EQ(page.bytes[4].value, 'O');
  EXPECT_EQ(page.bytes[5].value, 'K');
  ASSERT_TRUE(page.stopped);
  uint32_t nacked = 0;
  size_t i = 3;
  for (; i < transfers.size() && !transfers[i].bytes[0].acked; ++i) {
    EXPECT_LT(transfers[i].bytes[0].rises[8], page.end + I2cEeprom::kWriteCycle);
    EXPECT_EQ(transfers[i].bytes.size(), 1u) << "no data byte after a NACKed address";
    EXPECT_TRUE(transfers[i].stopped);
    ++nacked;
  }
  ASSERT_LT(i, transfers.size());
  EXPECT_GE(transfers[i].bytes[0].rises[8], page.end + I2cEeprom::kWriteCycle);
  EXPECT_GT(nacked, 10u);
  EXPECT_EQ(run.board->read32("pollNacks"), nacked);
  // The last transfer: to 0x3C, where nothing answers.
  const Transfer& nobody = transfers.back();
  ASSERT_EQ(nobody.bytes.size(), 1u);
  EXPECT_EQ(nobody.bytes[0].value, 0x3C << 1);
  EXPECT_FALSE(nobody.bytes[0].acked);
  EXPECT_TRUE(nobody.stopped);
}

}  // namespace
}  // namespace tm4c::testing
