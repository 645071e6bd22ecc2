// The board under a debugger: single steps charged exactly, interrupts taken
// between steps as on the chip, watchpoints that stop after the access, the
// chip reset, and memory seen without side effects.
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "fixture_on_board.h"

namespace tm4c::testing {
namespace {

class Debugging : public FixtureOnBoard {
 protected:
  uint32_t handler() const { return var("UARTIntHandler") & ~1u; }
  // Runs to the first UART0 interrupt's handler.
  void toHandler() { ASSERT_TRUE(board.runToAddress(handler(), ms(20))); }
  uint64_t stepCycles() {
    const uint64_t before = board.clock.cycles();
    board.step();
    return board.clock.cycles() - before;
  }
};

// The handler starts push {r3-r7, lr}; movs; ldr (literal); bl: 1+N, 1, 2 and
// 1+P cycles on the Cortex-M4.
TEST_F(Debugging, EachStepAdvancesTimeByExactlyItsInstruction) {
  toHandler();
  const std::vector<uint64_t> expected = {7, 1, 2, 2};
  std::vector<uint64_t> charged;
  for (size_t i = 0; i < expected.size(); ++i) {
    charged.push_back(stepCycles());
    EXPECT_EQ(board.cpu.state(), CortexM4::State::Stepped);
  }
  EXPECT_EQ(charged, expected);
  EXPECT_EQ(board.cpu.pc(), var("UARTIntStatus") & ~1u);
}

TEST_F(Debugging, BreakpointStopCountsOnlyTheInstructionsThatRan) {
  // Stopping at the handler's second instruction, then at its third, is the
  // movs alone: one cycle, however the code was cut into blocks.
  ASSERT_TRUE(board.runToAddress(handler() + 2, ms(20)));
  const uint64_t before = board.clock.cycles();
  ASSERT_TRUE(board.runToAddress(handler() + 4, board.now() + ms(1)));
  EXPECT_EQ(board.clock.cycles() - before, 1u);
}

TEST_F(Debugging, InterruptDueBetweenStepsIsEnteredByTheNextStep) {
  // A second board finds when the first interrupt is entered; this one runs
  // to a few microseconds before it, then steps.
  Board probe(image());
  ASSERT_TRUE(probe.runToAddress(handler(), ms(20)));
  board.runUntil(probe.now() - us(5));
  ASSERT_EQ(board.cpu.currentException(), 0);
  for (int i = 0; i < 2000 && board.cpu.currentException() == 0; ++i) {
    const uint32_t pc = board.cpu.pc();
    const uint64_t cycles = stepCycles();
    if (board.cpu.currentException() == 0) continue;
    EXPECT_EQ(board.cpu.currentException(), Board::kUart0Exception);
    EXPECT_EQ(board.cpu.pc(), handler());
    EXPECT_EQ(cycles, CortexM4::kExceptionEntryCycles);
    const uint32_t sp = board.cpu.reg(UC_ARM_REG_SP);
    EXPECT_EQ(board.read32(sp + 24), pc);  // the stacked return address: the instruction not yet run
  }
  EXPECT_EQ(board.cpu.currentException(), Board::kUart0Exception);
}

struct WatchCase {
  const char* name;
  const char* variable;
  CortexM4::Watch kind;
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class Watching : public Debugging, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(Watching, StopsAfterTheAccessWithItsDataAddress) {
  const WatchCase& c = GetParam();
  board.runFor(ms(5));
  board.cpu.setWatchpoint(var(c.variable), 1, c.kind);
  const uint32_t before = read8(c.variable);
  board.runFor(ms(20));
  ASSERT_EQ(board.cpu.state(), CortexM4::State::Watchpoint);
  EXPECT_EQ(board.cpu.watchHit().address, var(c.variable));
  EXPECT_EQ(board.cpu.watchHit().kind, c.kind);
  // The access is done: a write has changed the value already.
  if (c.kind == CortexM4::Watch::Write) {
    EXPECT_NE(read8(c.variable), before);
  }

  // Cleared, the run goes on to the end of its time.
  board.cpu.clearWatchpoint(var(c.variable), 1, c.kind);
  const Picos end = board.now() + ms(5);
  board.runUntil(end);
  EXPECT_GE(board.now(), end);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Watching,
                         ::testing::Values(WatchCase{"WriteOfTxcomplete", "txcomplete", CortexM4::Watch::Write},
                                           WatchCase{"ReadOfTxPtr", "txPtr", CortexM4::Watch::Read},
                                           WatchCase{"AccessOfTxcounter", "txcounter", CortexM4::Watch::Access}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Debugging, ChipResetStartsTheFirmwareAgain) {
  board.runFor(ms(50));
  ASSERT_GT(uart0.size(), 8u);
  board.resetChip();
  uint32_t resetVector;
  board.cpu.readMemory(4, &resetVector, 4);
  EXPECT_EQ(board.cpu.pc(), resetVector & ~1u);
  EXPECT_EQ(board.clock.hz(), Board::kResetClockHz);
  EXPECT_EQ(board.cpu.currentException(), 0);
  EXPECT_EQ(board.uart0.peek(Uart::CTL), Uart::CTL_RXE | Uart::CTL_TXE);

  uart0.clear();
  board.runFor(ms(50));
  // The start sequence again: the first frame begins with its repeated 01.
  ASSERT_GE(uart0.size(), 8u);
  const std::vector<uint8_t> first = {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(uart0[i].value, first[i]) << i;
  EXPECT_EQ(board.guestErrorCount(), 0u);
}

TEST_F(Debugging, DebuggerMemoryAccessHasNoSideEffects) {
  uint8_t bytes[4];
  // UART0's clock is off at reset: as on the chip, its registers cannot be read.
  EXPECT_FALSE(board.cpu.debugRead(0x4000C018, bytes, 4));
  board.runFor(ms(20));
  ASSERT_TRUE(board.cpu.debugRead(0x4000C018, bytes, 4));  // FR
  EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(board.uart0.peek(Uart::FR)));
  ASSERT_TRUE(board.cpu.debugRead(0x4000C044, bytes, 4));  // ICR: write-only
  ASSERT_TRUE(board.cpu.debugRead(0x40040000, bytes, 4));  // CAN0: no peripheral modelled there
  EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
  EXPECT_FALSE(board.cpu.debugRead(0x10000000, bytes, 4));  // nothing mapped
  EXPECT_EQ(board.guestErrorCount(), 0u);

  const uint8_t pattern[3] = {0xA5, 0x5A, 0x3C};
  ASSERT_TRUE(board.cpu.debugWrite(0x20010000, pattern, 3));
  EXPECT_EQ(board.read8(0x20010001), 0x5A);
}

}  // namespace
}  // namespace tm4c::testing
