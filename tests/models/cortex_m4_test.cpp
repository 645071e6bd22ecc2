// The processor core on small hand-assembled Thumb programs: cycle costs,
// exception entry and return, when interrupts are taken, faults.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/clock.h"
#include "cpu/cortex_m4.h"
#include "cpu/nvic.h"
#include "fake_guest_errors.h"

namespace tm4c {
namespace {

constexpr uint32_t kFlash = 0x00000000, kSram = 0x20000000, kStackTop = 0x20001000;
constexpr uint32_t kCode = 0x200, kHandler = 0x300;
constexpr int kIrq0 = 16;

// Thumb encodings used below.
constexpr uint16_t SUBS_R0_1 = 0x3801;     // subs r0, #1
constexpr uint16_t BNE_BACK_1 = 0xD1FD;    // bne.n to the instruction before
constexpr uint16_t B_SELF = 0xE7FE;        // b.n .
constexpr uint16_t BX_LR = 0x4770;         // bx lr
constexpr uint16_t NOP = 0xBF00;
constexpr uint16_t CPSID_I = 0xB672, CPSIE_I = 0xB662;
constexpr uint16_t MOVS_R4_1 = 0x2401;     // movs r4, #1
constexpr uint16_t ADDS_R5_1 = 0x3501;     // adds r5, #1
constexpr uint16_t UDF = 0xDE00;           // permanently undefined
constexpr uint16_t BKPT = 0xBE00;
constexpr uint16_t B_NEXT = 0xE7FF;        // b.n to the next instruction: ends a block

class CortexM4Test : public ::testing::Test {
 protected:
  CortexM4Test() {
    cpu.mapMemory(kFlash, 0x10000, false, "flash");
    cpu.mapMemory(kSram, 0x10000, true, "SRAM");
    cpu.mapPeripheral(nvic);
    vector(0, kStackTop);
    vector(1, kCode | 1);
    for (int e = 2; e < 32; ++e) vector(e, kHandler | 1);
  }
  void vector(int exception, uint32_t value) { cpu.writeMemory(kFlash + 4 * exception, &value, 4); }
  void code(uint32_t at, std::initializer_list<uint16_t> halfwords) {
    std::vector<uint16_t> v(halfwords);
    cpu.writeMemory(at, v.data(), v.size() * 2);
  }
  CortexM4::State runFor(uint64_t cycles) { return cpu.run(clock.cycles() + cycles); }

  SystemClock clock{16'000'000};
  testing::RecordingGuestErrors errors;
  Nvic nvic{errors};
  CortexM4 cpu{clock, nvic, errors};
};

class DelayLoop : public CortexM4Test, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DelayLoop, CostsThreeCyclesAPass) {
  code(kCode, {SUBS_R0_1, BNE_BACK_1, BKPT});
  cpu.reset();
  cpu.setReg(UC_ARM_REG_R0, GetParam());
  EXPECT_EQ(runFor(1'000'000), CortexM4::State::Halted) << "stops at the breakpoint instruction";
  // Each pass is subs (1) + bne (1), plus the refill (P = 1) when it is
  // taken; the last bne falls through to the bkpt (1).
  EXPECT_EQ(clock.cycles(), 3u * GetParam());
}

INSTANTIATE_TEST_SUITE_P(CortexM4Passes, DelayLoop, ::testing::Values(1u, 10u, 40000u));

TEST_F(CortexM4Test, InterruptPushesAnAlignedFrameAndReturnsToTheInterruptedCode) {
  // Thread: count in r5 for ever; handler: movs r4, #1; bx lr.
  code(kCode, {ADDS_R5_1, NOP, 0xE7FC /* b.n kCode */});
  code(kHandler, {MOVS_R4_1, BX_LR});
  cpu.reset();
  cpu.setReg(UC_ARM_REG_SP, kStackTop - 4);  // misaligned: the frame gets a pad word
  for (int r = 0; r < 4; ++r) cpu.setReg(UC_ARM_REG_R0 + r, 0x100 + r);
  runFor(50);
  const uint32_t r5Before = cpu.reg(UC_ARM_REG_R5);

  std::vector<std::pair<int, uint32_t>> entries;
  cpu.onExceptionEntry = [&](int e, uint32_t ret) { entries.push_back({e, ret}); };
  nvic.write(Nvic::ISER0, 1);
  nvic.setIrqLine(0, true);
  runFor(1);  // taken at the next block boundary
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, kIrq0);
  EXPECT_EQ(cpu.currentException(), kIrq0);
  EXPECT_EQ(cpu.reg(UC_ARM_REG_XPSR) & 0x1FF, uint32_t(kIrq0)) << "IPSR";
  EXPECT_EQ(cpu.reg(UC_ARM_REG_LR), 0xFFFFFFF9u) << "EXC_RETURN to thread mode, main stack";
  const uint32_t frame = cpu.reg(UC_ARM_REG_SP);
  EXPECT_EQ(frame % 8, 0u);
  EXPECT_EQ(frame, kStackTop - 4 - 4 - 32) << "one pad word below the misaligned stack";
  uint32_t stacked[8];
  cpu.readMemory(frame, stacked, sizeof stacked);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(stacked[r], 0x100u + r);
  EXPECT_EQ(stacked[6], entries[0].second) << "return address";
  EXPECT_TRUE(stacked[7] & (1u << 9)) << "xPSR bit 9 records the pad";

  nvic.setIrqLine(0, false);
  runFor(100);
  EXPECT_EQ(cpu.reg(UC_ARM_REG_R4), 1u) << "the handler ran";
  EXPECT_EQ(cpu.currentException(), 0);
  EXPECT_EQ(cpu.reg(UC_ARM_REG_SP), kStackTop - 4) << "the pad word is popped too";
  EXPECT_GT(cpu.reg(UC_ARM_REG_R5), r5Before) << "the thread carries on";
  EXPECT_EQ(entries.size(), 1u);
}

TEST_F(CortexM4Test, LevelInterruptStillHighOnReturnIsTakenAgain) {
  code(kCode, {NOP, 0xE7FD /* b.n kCode */});
  code(kHandler, {ADDS_R5_1, BX_LR});
  cpu.reset();
  nvic.write(Nvic::ISER0, 1);
  nvic.setIrqLine(0, true);
  runFor(200);
  EXPECT_GE(cpu.reg(UC_ARM_REG_R5), 3u) << "re-entered while the line stays high";
  nvic.setIrqLine(0, false);
  runFor(200);
  const uint32_t count = cpu.reg(UC_ARM_REG_R5);
  runFor(200);
  EXPECT_EQ(cpu.reg(UC_ARM_REG_R5), count) << "not taken once the line is low";
}

TEST_F(CortexM4Test, PrimaskHoldsAnInterruptUntilCpsie) {
  code(kCode, {CPSID_I, B_NEXT, NOP, B_NEXT, CPSIE_I, B_NEXT, NOP, B_SELF});
  code(kHandler, {MOVS_R4_1, BX_LR});
  cpu.reset();
  int taken = 0;
  uint32_t returnAddress = 0;
  cpu.onExceptionEntry = [&](int, uint32_t ret) { ++taken, returnAddress = ret; };
  runFor(1);  // cpsid
  nvic.write(Nvic::ISER0, 1);
  nvic.setPending(kIrq0);
  runFor(100);  // ends at the first block boundary after cpsie
  EXPECT_EQ(taken, 0);
  runFor(100);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(returnAddress, kCode + 10) << "taken at the first block boundary after cpsie";
  EXPECT_EQ(cpu.reg(UC_ARM_REG_R4), 1u);
}

TEST_F(CortexM4Test, UndefinedInstructionEscalatesToHardFault) {
  code(kCode, {NOP, UDF});
  code(kHandler, {B_SELF});
  cpu.reset();
  std::vector<int> entries;
  cpu.onExceptionEntry = [&](int e, uint32_t) { entries.push_back(e); };
  runFor(100);
  EXPECT_EQ(runFor(100), CortexM4::State::Parked) << "in the hard fault handler";
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], Nvic::kHardFault);
  EXPECT_EQ(nvic.hfsr() & Nvic::kHfsrForced, Nvic::kHfsrForced);
  EXPECT_EQ(nvic.cfsr() & Nvic::kCfsrUndefInstr, Nvic::kCfsrUndefInstr);
}

TEST_F(CortexM4Test, AccessToAnUnmodelledPeripheralIsReportedWithItsAddress) {
  constexpr uint16_t LDR_R0_R1 = 0x6808;  // ldr r0, [r1]
  cpu.mapUnmodelled(0x40000000, 0x00100000, "peripheral space");
  code(kCode, {LDR_R0_R1, B_SELF});
  cpu.reset();
  cpu.setReg(UC_ARM_REG_R1, 0x40030000);  // general-purpose timer 0
  cpu.setReg(UC_ARM_REG_R0, 0x1234);
  runFor(10);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("read of 0x40030000"), std::string::npos) << errors.messages[0];
  EXPECT_EQ(cpu.reg(UC_ARM_REG_R0), 0u) << "reads 0";
}

TEST_F(CortexM4Test, FaultInsideTheHardFaultHandlerLocksUp) {
  code(kCode, {UDF});
  code(kHandler, {UDF});
  cpu.reset();
  runFor(100);
  EXPECT_EQ(runFor(100), CortexM4::State::Halted);
  EXPECT_NE(cpu.haltReason().find("lockup"), std::string::npos) << cpu.haltReason();
}

}  // namespace
}  // namespace tm4c
