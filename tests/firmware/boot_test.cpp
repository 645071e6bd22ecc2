// Reset to main and the start sequence, seen from memory and from the pins.
#include "fixture_on_board.h"

namespace tm4c::testing {
namespace {

class Boot : public FixtureOnBoard {};

TEST_F(Boot, SramPowersUpHoldingTheSeedsNonZeroPattern) {
  Board other(image(), BoardConfig{7});
  size_t differing = 0;
  for (uint32_t offset = Board::kSramSize - 4096; offset < Board::kSramSize; ++offset) {
    const uint8_t byte = board.read8(Board::kSramBase + offset);
    ASSERT_NE(byte, 0u) << "offset " << offset;
    ASSERT_EQ(byte, Board::sramPowerUpByte(BoardConfig{}.sramSeed, offset));
    ASSERT_EQ(other.read8(Board::kSramBase + offset), Board::sramPowerUpByte(7, offset));
    differing += byte != other.read8(Board::kSramBase + offset);
  }
  EXPECT_GT(differing, 4000u) << "another seed, another pattern";
}

// SRAM powers up holding a non-zero pattern, so a start-up that leaves a byte
// of .bss uncleared, or a .data word uncopied, shows here.
TEST_F(Boot, MemoryAtMainEntryHoldsTheWalkingOnesFrameAndZeroedState) {
  ASSERT_TRUE(board.runToAddress(var("main") & ~1u, ms(1)));

  ASSERT_LT(var("__bss_start"), var("__bss_end"));
  for (uint32_t a = var("__bss_start"); a < var("__bss_end"); ++a) {
    EXPECT_EQ(board.read8(a), 0u) << board.symbolize(a) << " (" << a - var("__bss_start") << " bytes into .bss)";
  }

  const uint8_t frame[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(board.read8(var("txBuffer") + i), frame[i]) << "element " << i;
  for (const char* name : {"txPtr", "txcounter", "txlen", "g_ui32SysClock"}) EXPECT_EQ(read32(name), 0u) << name;
  for (const char* name : {"txcomplete", "byteCount", "dataToSend", "data"}) EXPECT_EQ(read8(name), 0u) << name;
  EXPECT_EQ(board.cpu.reg(UC_ARM_REG_SP) & ~7u, 0x20000200u - 8) << "main runs on the 512-byte stack below 0x20000200";
  EXPECT_EQ(board.nvic.cpacr() >> 20, 0xFu) << "the FPU was opened before main";
}

// The ways the shipped image finds the chip when it starts: cold from
// power-up, or warm after a core-only reset (or a debugger restarting at the
// reset vector) with the PLL still powered, locked and clocking the system;
// each under both readings of whether a PLL being powered up waits for
// RSCLKCFG.NEWFREQ.
struct Start {
  const char* name;
  bool warm;
  bool newFreqAtPowerUp;
};

void PrintTo(const Start& c, std::ostream* os) { *os << c.name; }

class BootFrom : public FixtureOnBoard, public ::testing::WithParamInterface<Start> {};

TEST_P(BootFrom, ClockEndsAt120MHzAndFramesFlowAt4800Baud) {
  board.sysctl.setNewFreqAtPowerUp(GetParam().newFreqAtPowerUp);
  Picos start = 0;
  if (GetParam().warm) {
    board.runFor(ms(45));  // mid-stream, the PLL clocking the system
    ASSERT_EQ(board.clock.hz(), 120'000'000u);
    ASSERT_TRUE(board.guestErrors().empty()) << board.guestErrors().front();
    board.resetCore();
    start = board.now();
  }
  board.runFor(ms(60));

  EXPECT_EQ(board.guestErrors(), std::vector<std::string>{});
  EXPECT_FALSE(board.halted()) << board.haltReport();
  EXPECT_EQ(board.clock.hz(), 120'000'000u);
  EXPECT_EQ(read32("g_ui32SysClock"), 120'000'000u);
  std::vector<uint8_t> line;
  for (const DecodedByte& b : decodeSerial("PA1", 4800)) {
    if (b.start < start) continue;
    EXPECT_FALSE(b.framingError) << "byte at " << b.start << " ps: wrong baud rate";
    line.push_back(b.value);
  }
  const std::vector<uint8_t> expected = {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40,  // first frame
                                         0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  ASSERT_GE(line.size(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(line.begin(), line.begin() + expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Starts, BootFrom,
                         ::testing::Values(Start{"Cold", false, false}, Start{"ColdNewFreqAtPowerUp", false, true},
                                           Start{"WarmCoreReset", true, false},
                                           Start{"WarmCoreResetNewFreqAtPowerUp", true, true}),
                         [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

TEST_F(Boot, ClockSetUpReaches120MHzAndGatesTheGpioClocksToPortsAKAndN) {
  ASSERT_TRUE(board.runToAddress(var("ConfigureUART") & ~1u, ms(50)));

  EXPECT_EQ(read32("g_ui32SysClock"), 120'000'000u);
  EXPECT_EQ(board.clock.hz(), 120'000'000u);
  EXPECT_EQ(board.sysctl.read(0x608), 0x1201u) << "RCGCGPIO after the direct write: ports A, K, N only";
}

TEST_F(Boot, StartSequencePresentsTheFirstByteWithItsLatchClocks) {
  board.runFor(ms(10));

  // PJ0 frames the transfer: it goes low once and high once, after the bus settles.
  ASSERT_EQ(risingEdges("PJ0"), 1u);
  const Picos pj0High = pins["PJ0"].back().time;
  Picos pj0Low = 0;
  for (const Edge& e : pins["PJ0"])
    if (e.level == PinLevel::Low) pj0Low = e.time;
  ASSERT_LT(pj0Low, pj0High);

  EXPECT_EQ(levelAt("PK0", pj0Low), PinLevel::Low) << "bus 0x00 when PJ0 goes low";
  for (int bit = 1; bit < 8; ++bit) EXPECT_EQ(levelAt("PK" + std::to_string(bit), pj0High), PinLevel::Low);
  EXPECT_EQ(levelAt("PK0", pj0High), PinLevel::High) << "bus 0x01 by the time PJ0 goes high";
  EXPECT_EQ(risingEdges("PK0"), 1u) << "the bus goes 0x00 then 0x01, once";

  EXPECT_EQ(risingEdges("PN4", pj0Low, pj0High), 1u) << "low-byte clock: one rising edge while PJ0 is low";
  EXPECT_EQ(risingEdges("PN3", pj0Low, pj0High), 2u) << "LED clock: two rising edges while PJ0 is low";
  EXPECT_EQ(risingEdges("PN5"), 0u) << "high-byte clock never pulsed";
  EXPECT_EQ(board.pin("PN5"), PinLevel::Low);
  for (const char* pin : {"PN3", "PN4"}) {
    for (const Edge& e : pins[pin]) {
      if (e.level == PinLevel::High) {
        EXPECT_EQ(levelAt("PK0", e.time), PinLevel::High) << pin << " latched 0x01";
      }
    }
  }

  EXPECT_EQ(read8("data"), 0x01u);
  EXPECT_EQ(read8("dataToSend"), 0x01u);
  board.runFor(ms(100));
  EXPECT_EQ(board.pin("PJ0"), PinLevel::High) << "bus and PJ0 keep their final values";
  EXPECT_EQ(board.pin("PK0"), PinLevel::High);
  EXPECT_EQ(risingEdges("PK0"), 1u);
}

// Every change of the bus, clock and framing pins from PJ0 first driven low
// (PJ0 and PJ1 made outputs; the bus already shows 0x00 and PJ0 stays low
// through its own write) to PJ0 going high, in order: the bus shows 0x01, the
// low-byte clock rises, then the LED clock twice, and nothing else moves. A latch clock written through a
// view that also drives the other pins of port N (PN4 dropping while PN3 is
// pulsed), or the clocks in another order, shows here.
TEST_F(Boot, StartSequenceLatchesInOrderAndNoOtherParallelPinMoves) {
  std::vector<std::string> seen;
  bool framing = false;
  board.onPinChange([&](Picos, const std::string& pin, PinLevel level) {
    if (pin == "PJ0" && level == PinLevel::Low) framing = true;
    if (framing && (pin[1] == 'K' || pin[1] == 'N' || pin[1] == 'J'))
      seen.push_back(pin + (level == PinLevel::High ? "+" : level == PinLevel::Low ? "-" : "z"));
    if (pin == "PJ0" && level == PinLevel::High) framing = false;
  });
  board.runFor(ms(10));
  EXPECT_EQ(seen, (std::vector<std::string>{"PJ0-", "PJ1-", "PK0+", "PN4+", "PN3+", "PN3-", "PN3+", "PJ0+"}));
}

}  // namespace
}  // namespace tm4c::testing
