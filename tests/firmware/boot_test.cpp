// Reset to main and the start sequence, seen from memory and from the pins.
#include "fixture_on_board.h"

namespace tm4c::testing {
namespace {

class Boot : public FixtureOnBoard {};

TEST_F(Boot, MemoryAtMainEntryHoldsTheWalkingOnesFrameAndZeroedState) {
  ASSERT_TRUE(board.runToAddress(var("main") & ~1u, ms(1)));

  const uint8_t frame[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(board.read8(var("txBuffer") + i), frame[i]) << "element " << i;
  for (const char* name : {"txPtr", "txcounter", "txlen", "g_ui32SysClock"}) EXPECT_EQ(read32(name), 0u) << name;
  for (const char* name : {"txcomplete", "byteCount", "dataToSend", "data"}) EXPECT_EQ(read8(name), 0u) << name;
  EXPECT_EQ(board.cpu.reg(UC_ARM_REG_SP) & ~7u, 0x20000200u - 8) << "main runs on the 512-byte stack below 0x20000200";
  EXPECT_EQ(board.nvic.cpacr() >> 20, 0xFu) << "the FPU was opened before main";
}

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

}  // namespace
}  // namespace tm4c::testing
