// What Unicorn cannot check of the engine: the cycles each instruction is
// charged, the traps it stops at (CPACR, CCR.UNALIGN_TRP and DIV_0_TRP,
// alignment that LDM and the exclusives always need, WFI/WFE/SEV, BKPT, SVC,
// EXC_RETURN), the local monitor, and decoded code dropped when it is
// overwritten.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpu/executor.h"

namespace tm4c {
namespace {

constexpr uint32_t kFlash = 0x00000000, kSram = 0x20000000;
constexpr uint32_t kCode = 0x100;     // below 0x1000, where a page key of 1 once broke fetches
constexpr uint32_t kData = 0x20000400;
constexpr uint32_t kUnmapped = 0x60000000;

// Nothing but flash and SRAM answers.
class NoBus final : public Executor::Bus {
 public:
  bool read(uint32_t, unsigned, uint32_t&) override { return false; }
  bool write(uint32_t, unsigned, uint32_t) override { return false; }
  bool fetch(uint32_t, uint16_t&) override { return false; }
};

class Engine {
 public:
  Engine() : flash(0x10000), sram(0x1000), core(bus) {
    core.mapMemory(kFlash, static_cast<uint32_t>(flash.size()), flash.data(), false);
    core.mapMemory(kSram, static_cast<uint32_t>(sram.size()), sram.data(), true);
    core.state.r[13] = kSram + 0x800;
    core.state.r[15] = kCode;
  }
  // Halfwords in program order at `address` (flash or SRAM).
  void place(std::initializer_list<uint16_t> code, uint32_t address = kCode) {
    std::vector<uint8_t>& memory = address >= kSram ? sram : flash;
    uint32_t offset = address - (address >= kSram ? kSram : kFlash);
    for (uint16_t hw : code) {
      memory[offset++] = static_cast<uint8_t>(hw);
      memory[offset++] = static_cast<uint8_t>(hw >> 8);
    }
    core.codeWritten(address, static_cast<uint32_t>(2 * code.size()));
  }
  Executor::Trap steps(int n) {
    Executor::Trap t = Executor::Trap::None;
    for (int i = 0; i < n && t == Executor::Trap::None; ++i) t = core.step();
    return t;
  }

  std::vector<uint8_t> flash, sram;
  NoBus bus;
  Executor core;
};

struct CycleCase {
  const char* what;
  std::vector<uint16_t> code;
  int instructions;
  uint64_t cycles;
  std::function<void(Executor&)> setup = nullptr;
};

TEST(ExecutorCycles, EachInstructionCostsItsTableCycles) {
  const CycleCase cases[] = {
      {"movs r0, #1", {0x2001}, 1, 1},
      {"b . (taken: 1 + refill)", {0xE7FE}, 1, 2},
      {"ldr; ldr (neighbouring loads pipeline)", {0x6808, 0x681A}, 2, 3,
       [](Executor& e) { e.state.r[1] = e.state.r[3] = kData; }},
      {"ldr r0; ldr [r0] (the address needs the load)", {0x6808, 0x6802}, 2, 4,
       [](Executor& e) { e.state.r[1] = kData; }},
      {"push {r4-r7, lr}: 1 + N", {0xB5F0}, 1, 6},
      {"sdiv", {0xFB91, 0xF0F2}, 1, 7, [](Executor& e) { e.state.r[2] = 3; }},
      {"it eq; moveq (skipped: 1)", {0xBF08, 0x4608}, 2, 2},
      {"bl: 1 + refill", {0xF000, 0xF802}, 1, 2},
      {"pop {pc}: 1 + N + refill", {0xBD00}, 1, 3,
       [](Executor& e) { e.state.r[13] = kData; }},
      {"subs; bne taken: 1 + 2", {0x3801, 0xD1FD}, 2, 3, [](Executor& e) { e.state.r[0] = 5; }},
      {"ldm r0, {r1, r2}: 1 + N", {0xE890, 0x0006}, 1, 3, [](Executor& e) { e.state.r[0] = kData; }},
      {"mrs r0, primask", {0xF3EF, 0x8010}, 1, 2},
  };
  for (const CycleCase& c : cases) {
    Engine engine;
    std::vector<uint16_t> code = c.code;
    for (size_t i = 0; i < code.size(); ++i) engine.place({code[i]}, kCode + 2 * static_cast<uint32_t>(i));
    // pop {pc} returns to code
    engine.sram[kData - kSram] = static_cast<uint8_t>(kCode | 1);
    if (c.setup) c.setup(engine.core);
    EXPECT_EQ(engine.steps(c.instructions), Executor::Trap::None) << c.what;
    EXPECT_EQ(engine.core.cycles(), c.cycles) << c.what;
  }
}

struct TrapCase {
  const char* what;
  std::vector<uint16_t> code;
  int instructions;  // the trap comes at the last
  Executor::Trap trap;
  uint32_t pcAfter;  // offset from kCode
  std::function<void(Executor&)> setup = nullptr;
};

TEST(ExecutorTraps, EachStopsWhereTheExceptionEntryNeedsIt) {
  using T = Executor::Trap;
  const TrapCase cases[] = {
      {"UDF: at the instruction", {0xDE00}, 1, T::Undefined, 0},
      {"unallocated 32-bit encoding (SRS)", {0xE800, 0x0000}, 1, T::Undefined, 0},
      {"BKPT: at the instruction", {0xBE03}, 1, T::Breakpoint, 0},
      {"SVC: past it", {0xDF05}, 1, T::Svc, 2},
      {"WFI: past it", {0xBF30}, 1, T::WaitForInterrupt, 2},
      {"WFE with no event latched", {0xBF20}, 1, T::WaitForEvent, 2},
      {"SEV then WFE: goes on", {0xBF40, 0xBF20, 0xBF00}, 3, T::None, 6},
      {"VADD.F32 with CPACR off", {0xEE30, 0x0A81}, 1, T::NoCoprocessor, 0},
      {"coprocessor 0", {0xEE00, 0x0010}, 1, T::NoCoprocessor, 0},
      {"LDM from an unaligned address, UNALIGN_TRP clear", {0xE890, 0x0006}, 1, T::Unaligned, 0,
       [](Executor& e) { e.state.r[0] = kData + 2; }},
      {"LDREX unaligned", {0xE850, 0x1F00}, 1, T::Unaligned, 0, [](Executor& e) { e.state.r[0] = kData + 1; }},
      {"LDR unaligned, UNALIGN_TRP clear", {0x6801}, 1, T::None, 2, [](Executor& e) { e.state.r[0] = kData + 1; }},
      {"LDR unaligned, UNALIGN_TRP set", {0x6801}, 1, T::Unaligned, 0,
       [](Executor& e) {
         e.state.r[0] = kData + 1;
         e.controls.unalignedTrap = true;
       }},
      {"UDIV by zero, DIV_0_TRP set", {0xFBB1, 0xF0F2}, 1, T::DivideByZero, 0,
       [](Executor& e) { e.controls.divideByZeroTrap = true; }},
      {"UDIV by zero, DIV_0_TRP clear: 0", {0xFBB1, 0xF0F2}, 1, T::None, 4},
      {"BX to an even address: the next instruction faults", {0x4770, 0xBF00}, 2, T::InvalidState, 0x20,
       [](Executor& e) { e.state.r[14] = kCode + 0x20; }},
      {"BX LR with EXC_RETURN in handler mode", {0x4770}, 1, T::ExceptionReturn, 0xFFFFFFF8 - kCode,
       [](Executor& e) {
         e.state.setIpsr(11);
         e.state.r[14] = 0xFFFFFFF9;
       }},
      {"BX LR with 0xFFFFFFF9 in thread mode: a branch", {0x4770}, 1, T::None, 0xFFFFFFF8 - kCode,
       [](Executor& e) { e.state.r[14] = 0xFFFFFFF9; }},
      {"LDR from nothing mapped", {0x6801}, 1, T::BusFault, 0, [](Executor& e) { e.state.r[0] = kUnmapped; }},
      {"STR to flash", {0x6001}, 1, T::BusFault, 0, [](Executor& e) { e.state.r[0] = kCode; }},
      {"fetch from nothing mapped", {0x4770, 0xBF00}, 2, T::FetchFault, kUnmapped - kCode,
       [](Executor& e) { e.state.r[14] = kUnmapped | 1; }},
  };
  for (const TrapCase& c : cases) {
    Engine engine;
    std::vector<uint16_t> code = c.code;
    for (size_t i = 0; i < code.size(); ++i) engine.place({code[i]}, kCode + 2 * static_cast<uint32_t>(i));
    if (c.setup) c.setup(engine.core);
    EXPECT_EQ(engine.steps(c.instructions), c.trap) << c.what;
    EXPECT_EQ(engine.core.state.r[15], kCode + c.pcAfter) << c.what;
    if (c.trap == Executor::Trap::ExceptionReturn) {
      EXPECT_EQ(engine.core.excReturn(), 0xFFFFFFF9u) << c.what;
    }
  }
}

TEST(ExecutorExclusives, StrexSucceedsOnlyWhileTheMonitorIsOpen) {
  Engine engine;
  engine.place({0xE850, 0x1F00, 0xE840, 0x1200, 0xE840, 0x1200});  // ldrex r1; strex r2; strex r2
  engine.core.state.r[0] = kData;
  ASSERT_EQ(engine.steps(2), Executor::Trap::None);
  EXPECT_EQ(engine.core.state.r[2], 0u) << "the STREX after an LDREX stores";
  ASSERT_EQ(engine.steps(1), Executor::Trap::None);
  EXPECT_EQ(engine.core.state.r[2], 1u) << "a second STREX finds the monitor closed";

  engine.core.state.r[15] = kCode;
  ASSERT_EQ(engine.steps(1), Executor::Trap::None);
  engine.core.clearExclusive();  // as exception entry and return do
  ASSERT_EQ(engine.steps(1), Executor::Trap::None);
  EXPECT_EQ(engine.core.state.r[2], 1u) << "an exception between LDREX and STREX fails the STREX";
}

TEST(ExecutorCode, CodeOverwrittenByAStoreRunsAsWritten) {
  Engine engine;
  constexpr uint32_t kRamCode = kSram + 0x100;
  engine.place({0x2001, 0x4770}, kRamCode);  // movs r0, #1; bx lr
  engine.place({0x4798, 0x8011, 0x4798, 0xBF00});  // blx r3; strh r1, [r2]; blx r3
  engine.core.state.r[3] = kRamCode | 1;
  engine.core.state.r[2] = kRamCode;
  engine.core.state.r[1] = 0x2002;  // movs r0, #2
  ASSERT_EQ(engine.steps(3), Executor::Trap::None);
  EXPECT_EQ(engine.core.state.r[0], 1u);
  ASSERT_EQ(engine.steps(4), Executor::Trap::None);
  EXPECT_EQ(engine.core.state.r[0], 2u) << "the decoded `movs r0, #1` was kept after the store";
  EXPECT_EQ(engine.core.state.r[15], kCode + 6) << "the flash code below 0x1000 fetched correctly after SRAM's";
}

}  // namespace
}  // namespace tm4c
