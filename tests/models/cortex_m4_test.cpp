// The processor core on small hand-assembled Thumb programs: cycle costs,
// exception entry and return, when interrupts are taken, faults.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <tuple>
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

// A register window that notes the cycle and the PC of every write.
class Probe : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x40000000;
  struct Write {
    uint32_t offset;
    uint64_t cycle;
    uint32_t pc;
  };
  Probe(const SystemClock& clock, const CortexM4& cpu, GuestErrors& errors)
      : Peripheral("probe", kBase, 0x1000, errors), clock_(clock), cpu_(cpu) {}
  uint32_t read(uint32_t) override { return 0; }
  uint32_t peek(uint32_t) const override { return 0; }
  void write(uint32_t offset, uint32_t) override { writes.push_back({offset, clock_.cycles(), cpu_.pc()}); }
  void reset() override {}
  std::vector<Write> writes;

 private:
  const SystemClock& clock_;
  const CortexM4& cpu_;
};

class CortexM4Test : public ::testing::Test {
 protected:
  CortexM4Test() {
    cpu.mapMemory(kFlash, 0x10000, false, "flash");
    cpu.mapMemory(kSram, 0x10000, true, "SRAM");
    cpu.mapPeripheral(nvic);
    cpu.mapPeripheral(probe);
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
  Probe probe{clock, cpu, errors};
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

// Thumb encodings of the instruction mixes below.
constexpr uint16_t STR_R0_R1 = 0x6008;     // str r0, [r1]: a write to the probe
constexpr uint16_t MOVS_R7_1 = 0x2701, ADDS_R7_1 = 0x3701, MULS_R7_R4 = 0x4367;
constexpr uint16_t LDR_R5_R2 = 0x6815, LDR_R6_R3 = 0x681E, LDR_R7_R2 = 0x6817, LDR_R5_R5 = 0x682D;
constexpr uint16_t LDR_R5_LITERAL = 0x4D00;  // ldr r5, [pc, #0]
constexpr uint16_t STR_R5_R3 = 0x601D, STR_R5_R3_R4 = 0x511D;
constexpr uint16_t LDM_R2_R5_R6 = 0xCA60, STM_R3_R5_R6 = 0xC360, PUSH_R5_R6 = 0xB460, POP_R5_R6 = 0xBC60;
constexpr uint16_t CMP_R4_0 = 0x2C00, BEQ_NEXT = 0xD0FF, IT_EQ = 0xBF08, MOV_R7_R4 = 0x4627;
#define MLA_R7_R4_R4_R7 0xFB04, 0x7704
#define UMULL_R6_R7_R4_R4 0xFBA4, 0x6704
#define UDIV_R7_R4_R4 0xFBB4, 0xF7F4
#define LDRD_R5_R6_R2 0xE9D2, 0x5600
#define STRD_R5_R6_R3 0xE9C3, 0x5600
#define DMB 0xF3BF, 0x8F5F
#define DSB 0xF3BF, 0x8F4F
#define ISB 0xF3BF, 0x8F6F
#define MRS_R7_PRIMASK 0xF3EF, 0x8710
#define MSR_PRIMASK_R7 0xF387, 0x8810
#define VMOV_F32_S0_1 0xEEB7, 0x0A00

// An instruction mix between two writes to the probe, and the cycles the
// Cortex-M4 instruction timing gives it at zero wait states.
struct Mix {
  const char* name;
  std::vector<uint16_t> code;
  uint64_t cycles;
};

void PrintTo(const Mix& c, std::ostream* os) { *os << c.name; }

class BlockCosts : public CortexM4Test, public ::testing::WithParamInterface<Mix> {};

TEST_P(BlockCosts, TheCyclesBetweenTwoProbeWritesAreTheMixsCost) {
  std::vector<uint16_t> program{STR_R0_R1};
  program.insert(program.end(), GetParam().code.begin(), GetParam().code.end());
  program.insert(program.end(), {STR_R0_R1, BKPT});
  cpu.writeMemory(kCode, program.data(), program.size() * 2);
  const uint32_t data = kSram + 0x100;
  cpu.writeMemory(data, &data, 4);  // a pointer to itself, for dependent loads
  cpu.reset();
  cpu.setReg(UC_ARM_REG_R1, Probe::kBase);
  cpu.setReg(UC_ARM_REG_R2, data);
  cpu.setReg(UC_ARM_REG_R3, kSram + 0x200);
  cpu.setReg(UC_ARM_REG_R4, 4);
  runFor(1000);
  ASSERT_EQ(probe.writes.size(), 2u);
  EXPECT_EQ(probe.writes[0].cycle, 1u) << "the first store completes in the first cycle";
  EXPECT_EQ(probe.writes[0].pc, kCode);
  EXPECT_EQ(probe.writes[1].pc, kCode + 2 * (program.size() - 2)) << "the PC of the writing instruction";
  // The second write completes one cycle (its own store) after the mix.
  EXPECT_EQ(probe.writes[1].cycle - probe.writes[0].cycle, GetParam().cycles + 1);
}

INSTANTIATE_TEST_SUITE_P(
    CortexM4Timing, BlockCosts,
    ::testing::Values(
        Mix{"DataProcessing", {MOVS_R7_1, ADDS_R7_1}, 2},
        Mix{"Load", {LDR_R5_R2}, 2},
        Mix{"LiteralLoad", {LDR_R5_LITERAL}, 2},
        Mix{"NeighbouringLoadsPipeline", {LDR_R5_R2, LDR_R6_R3}, 3},
        Mix{"ThreeLoadsPipeline", {LDR_R5_R2, LDR_R6_R3, LDR_R7_R2}, 4},
        Mix{"LoadNeedingTheLoadedAddressDoesNotPipeline", {LDR_R5_R2, LDR_R5_R5}, 4},
        Mix{"StoreImmediateOffset", {STR_R5_R3}, 1},
        Mix{"StoreRegisterOffset", {STR_R5_R3_R4}, 2},
        Mix{"StoreRegisterOffsetAfterALoad", {LDR_R5_R2, STR_R5_R3_R4}, 3},
        Mix{"Multiplies", {MULS_R7_R4, MLA_R7_R4_R4_R7, UMULL_R6_R7_R4_R4}, 3},
        Mix{"DivideFixed", {UDIV_R7_R4_R4}, 7},
        Mix{"LoadAndStoreMultiple", {LDM_R2_R5_R6, STM_R3_R5_R6}, 6},
        Mix{"PushAndPop", {PUSH_R5_R6, POP_R5_R6}, 6},
        Mix{"Doublewords", {LDRD_R5_R6_R2, STRD_R5_R6_R3}, 6},
        Mix{"Barriers", {DMB, DSB, ISB}, 4},
        Mix{"SpecialRegisters", {MRS_R7_PRIMASK, MSR_PRIMASK_R7}, 4},
        Mix{"ChangeProcessorState", {CPSID_I, CPSIE_I}, 2},
        Mix{"BranchTaken", {B_NEXT}, 2},
        Mix{"BranchNotTaken", {CMP_R4_0, BEQ_NEXT}, 2},
        Mix{"ItBlock", {CMP_R4_0, IT_EQ, MOV_R7_R4}, 3}),
    [](const ::testing::TestParamInfo<Mix>& info) { return std::string(info.param.name); });

// Exception timing, measured at the handlers' first instructions: each
// context writes its own probe register first thing, so the probe sees who
// ran when.
constexpr uint32_t kHandler0 = 0x300, kHandler1 = 0x340;
constexpr uint16_t STR_R0_R1_4 = 0x6048, STR_R0_R1_8 = 0x6088;  // str r0, [r1, #4] / [r1, #8]
enum Context : uint32_t { Thread = 0, Irq0Handler = 4, Irq1Handler = 8 };

struct Pend {
  uint64_t atCycle;  // after the start of the case
  int irq;
};
struct Step {
  Context who;
  uint64_t firstWriteCycle;  // after the start of the case
  bool operator==(const Step& o) const { return who == o.who && firstWriteCycle == o.firstWriteCycle; }
};
std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << "{" << (s.who == Thread ? "thread" : s.who == Irq0Handler ? "IRQ0" : "IRQ1") << " at "
            << s.firstWriteCycle << "}";
}
struct ExceptionCase {
  const char* name;
  std::vector<Pend> pends;
  uint8_t basepri;
  bool faultmask;
  std::vector<Step> expected;
};

void PrintTo(const ExceptionCase& c, std::ostream* os) { *os << c.name; }

// Thread: write, loop (3 cycles a pass). IRQ1's handler: write, a taken
// branch, return; IRQ0's is given. Both enabled, r1 at the probe.
class ThreadAndTwoHandlers : public CortexM4Test {
 protected:
  void start(std::initializer_list<uint16_t> irq0Handler) {
    code(kCode, {STR_R0_R1, 0xE7FD /* b.n kCode */});
    code(kHandler0, irq0Handler);
    code(kHandler1, {STR_R0_R1_8, B_NEXT, BX_LR});
    vector(kIrq0, kHandler0 | 1);
    vector(kIrq0 + 1, kHandler1 | 1);
    cpu.reset();
    cpu.setReg(UC_ARM_REG_R1, Probe::kBase);
    nvic.write(Nvic::ISER0, 0x3);
  }
};

class ExceptionTiming : public ThreadAndTwoHandlers, public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(ExceptionTiming, HandlersStartWhenTheProcessorSays) {
  // IRQ0's handler is IRQ1's writing its own register; IRQ0 has the higher priority.
  start({STR_R0_R1_4, B_NEXT, BX_LR});
  nvic.write(Nvic::IPR0, 0x2000);  // IRQ0 priority 0, IRQ1 0x20
  cpu.setReg(UC_ARM_REG_BASEPRI, GetParam().basepri);
  cpu.setReg(UC_ARM_REG_FAULTMASK, GetParam().faultmask);
  runFor(30);
  const uint64_t start = clock.cycles();

  probe.writes.clear();
  for (const Pend& p : GetParam().pends) {
    if (start + p.atCycle > clock.cycles()) cpu.run(start + p.atCycle);
    nvic.setPending(kIrq0 + p.irq);
  }
  cpu.run(start + 100);

  std::vector<Step> steps;
  for (const auto& w : probe.writes)
    if (steps.empty() || steps.back().who != w.offset) steps.push_back({Context(w.offset), w.cycle - start});
  EXPECT_EQ(steps, GetParam().expected);
  EXPECT_EQ(cpu.currentException(), 0) << "back in thread mode";
  EXPECT_EQ(cpu.reg(UC_ARM_REG_SP), kStackTop) << "every frame unstacked";
}

// Entry 12 cycles, return 10, tail-chain 6. A handler's write completes one
// cycle after it starts; its return starts 4 cycles after that (the branch
// and its refill, then BX). The thread resumes with its write.
INSTANTIATE_TEST_SUITE_P(
    CortexM4Timing, ExceptionTiming,
    ::testing::Values(
        ExceptionCase{"EntryAndReturn", {{0, 1}}, 0, false, {{Irq1Handler, 12 + 1}, {Thread, 13 + 3 + 10 + 1}}},
        ExceptionCase{"TailChain",
                      {{0, 0}, {0, 1}},
                      0,
                      false,
                      {{Irq0Handler, 13}, {Irq1Handler, 13 + 3 + 6 + 1}, {Thread, 23 + 3 + 10 + 1}}},
        ExceptionCase{"LateArrivalDuringEntry",
                      {{0, 1}, {5, 0}},
                      0,
                      false,
                      {{Irq0Handler, 13}, {Irq1Handler, 23}, {Thread, 37}}},
        ExceptionCase{"PreemptionOnceTheHandlerRuns",
                      {{0, 1}, {13, 0}},
                      0,
                      false,
                      {{Irq1Handler, 13}, {Irq0Handler, 14 + 12 + 1}, {Thread, 27 + 3 + 10 + 1 + 10 + 1}}},
        ExceptionCase{"BasepriMasksItsPriorityAndBelow", {{0, 1}, {0, 0}}, 0x20, false,
                      {{Irq0Handler, 13}, {Thread, 27}}},
        ExceptionCase{"FaultmaskMasksEveryInterrupt", {{0, 0}}, 0, true, {{Thread, 2}}},
        // Three priority bits: 0x10 sets only an unimplemented bit, which
        // reads as BASEPRI 0, masking nothing.
        ExceptionCase{"BasepriOfUnimplementedBitsMasksNothing", {{0, 1}}, 0x10, false,
                      {{Irq1Handler, 12 + 1}, {Thread, 13 + 3 + 10 + 1}}}),
    [](const ::testing::TestParamInfo<ExceptionCase>& info) { return std::string(info.param.name); });

// A debugger's single step times the instruction's peripheral access where
// it completes, not by the block that ran before the step.
TEST_F(CortexM4Test, SteppedStoreReachesThePeripheralAsItCompletes) {
  code(kCode, {NOP, NOP, NOP, B_NEXT, STR_R0_R1, BKPT});
  cpu.reset();
  cpu.setReg(UC_ARM_REG_R1, Probe::kBase);
  runFor(1);  // the first block, up to the branch
  ASSERT_EQ(cpu.pc(), kCode + 8);
  cpu.step();
  ASSERT_EQ(probe.writes.size(), 1u);
  EXPECT_EQ(probe.writes[0].pc, kCode + 8);
  EXPECT_EQ(probe.writes[0].cycle, clock.cycles());
}

TEST_F(CortexM4Test, BasepriMaxOnlyRaisesTheMask) {
  constexpr uint16_t MSR_BASEPRI_MAX_R3[] = {0xF383, 0x8812};
  code(kCode, {MSR_BASEPRI_MAX_R3[0], MSR_BASEPRI_MAX_R3[1], B_NEXT, B_SELF});
  for (auto [before, written, after] : {std::tuple{0x00, 0x40, 0x40}, {0x40, 0x20, 0x20}, {0x20, 0x40, 0x20},
                                        {0x20, 0x00, 0x20}}) {
    cpu.reset();
    cpu.setReg(UC_ARM_REG_BASEPRI, before);
    cpu.setReg(UC_ARM_REG_R3, written);
    runFor(10);
    EXPECT_EQ(cpu.reg(UC_ARM_REG_BASEPRI), uint32_t(after)) << before << " then " << written;
  }
}

TEST_F(CortexM4Test, FloatingPointWithTheFpuOffIsANoCoprocessorUsageFault) {
  code(kCode, {NOP, VMOV_F32_S0_1, B_SELF});
  code(kHandler, {B_SELF});
  std::vector<std::pair<int, uint32_t>> entries;
  cpu.onExceptionEntry = [&](int e, uint32_t ret) { entries.push_back({e, ret}); };
  cpu.reset();
  runFor(100);
  EXPECT_EQ(runFor(100), CortexM4::State::Parked) << "in the hard fault handler";
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, Nvic::kHardFault) << "usage faults are disabled: escalated";
  EXPECT_EQ(entries[0].second, kCode + 2) << "the floating-point instruction faulted, not the block";
  EXPECT_EQ(nvic.cfsr() & Nvic::kCfsrNoCp, Nvic::kCfsrNoCp);
  EXPECT_EQ(nvic.hfsr() & Nvic::kHfsrForced, Nvic::kHfsrForced);
  ASSERT_FALSE(errors.messages.empty());
  EXPECT_NE(errors.messages[0].find("FPU off"), std::string::npos) << errors.messages[0];

  // With usage faults enabled the fault is taken as itself.
  entries.clear();
  nvic.reset();
  nvic.write(Nvic::SHCSR, Nvic::kShcsrUsgFaultEna);
  cpu.reset();
  runFor(100);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, Nvic::kUsageFault);
}

// This code runs privileged: CP10/CP11 granted privileged-only (0b01) lets it
// use the FPU as full access (0b11) does.
struct CpacrGrant {
  const char* name;
  uint32_t cpacr;
};

void PrintTo(const CpacrGrant& c, std::ostream* os) { *os << c.name; }
class FpuGranted : public CortexM4Test, public ::testing::WithParamInterface<CpacrGrant> {};

TEST_P(FpuGranted, FloatingPointRunsOnceCpacrGrantsCp10AndCp11) {
  code(kCode, {NOP, VMOV_F32_S0_1, B_SELF});
  nvic.write(Nvic::CPACR, GetParam().cpacr);
  cpu.reset();
  int taken = 0;
  cpu.onExceptionEntry = [&](int, uint32_t) { ++taken; };
  runFor(100);
  EXPECT_EQ(taken, 0);
  float s0 = 0;
  const uint32_t bits = cpu.reg(UC_ARM_REG_S0);
  std::memcpy(&s0, &bits, 4);
  EXPECT_EQ(s0, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Cpacr, FpuGranted,
                         ::testing::Values(CpacrGrant{"FullAccess", 0x00F00000},
                                           CpacrGrant{"PrivilegedOnly", 0x00500000}),
                         [](const auto& info) { return std::string(info.param.name); });

// FAULTMASK set in a handler lasts only until that handler returns: an
// interrupt pended afterwards is taken.
TEST_F(ThreadAndTwoHandlers, ExceptionReturnClearsFaultmaskSetByTheHandler) {
  constexpr uint16_t CPSID_F = 0xB671;
  start({CPSID_F, B_NEXT, BX_LR});
  nvic.setPending(kIrq0);
  runFor(100);
  ASSERT_EQ(cpu.currentException(), 0) << "the handler returned";
  EXPECT_EQ(cpu.reg(UC_ARM_REG_FAULTMASK), 0u);
  probe.writes.clear();
  nvic.setPending(kIrq0 + 1);
  runFor(100);
  bool taken = false;
  for (const auto& w : probe.writes) taken = taken || w.offset == Irq1Handler;
  EXPECT_TRUE(taken) << "IRQ1 pended after the return is still masked";
}

}  // namespace
}  // namespace tm4c

// --- Fault status as the chip reports it ---------------------------------------

namespace tm4c {
namespace {

constexpr uint16_t LDR_R1_R0 = 0x6801;  // ldr r1, [r0]
constexpr uint16_t STR_R1_R0 = 0x6001;  // str r1, [r0]
constexpr uint16_t BX_R0 = 0x4700;      // bx r0

struct FaultCase {
  const char* name;
  uint32_t address;           // in r0
  uint16_t instruction;       // what faults
  uint32_t enable;            // SHCSR bit of the configurable fault, 0 to leave it disabled
  int handler;                // the exception entered
  uint32_t cfsr;              // CFSR as the handler finds it
  uint32_t hfsr;
  bool bfarWritten;           // BFAR holds `address`, else it keeps what it had
  bool stackedPcIsTheFault;   // the stacked PC is `address` (a fetch), else the faulting code
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultStatus : public CortexM4Test, public ::testing::WithParamInterface<FaultCase> {};

// ARMv7-M B3.2.15-18: what each kind of fault leaves in CFSR, HFSR, BFAR and
// MMFAR. A fetch fault names no address; a store's bus error is imprecise (the
// write buffer) and names none either; a fault whose handler is disabled is
// taken as a hard fault with HFSR.FORCED, the cause still in CFSR.
TEST_P(FaultStatus, HandlerFindsWhatTheChipWouldRecord) {
  const FaultCase& c = GetParam();
  constexpr uint32_t kUntouched = 0xB0B0B0B0;
  code(kCode, {NOP, c.instruction, B_SELF});
  code(kHandler, {B_SELF});
  cpu.reset();
  nvic.write(Nvic::BFAR, kUntouched);
  nvic.write(Nvic::MMFAR, kUntouched);
  nvic.write(Nvic::SHCSR, c.enable);
  cpu.setReg(UC_ARM_REG_R0, c.address);
  std::vector<int> entries;
  cpu.onExceptionEntry = [&](int e, uint32_t) { entries.push_back(e); };
  runFor(100);
  runFor(100);
  ASSERT_EQ(entries.size(), 1u) << errors.messages.front();
  EXPECT_EQ(entries[0], c.handler) << ::testing::PrintToString(errors.messages);
  EXPECT_EQ(nvic.read(Nvic::CFSR), c.cfsr);
  EXPECT_EQ(nvic.read(Nvic::HFSR), c.hfsr);
  EXPECT_EQ(nvic.read(Nvic::BFAR), c.bfarWritten ? c.address : kUntouched);
  EXPECT_EQ(nvic.read(Nvic::MMFAR), kUntouched);
  uint32_t stackedPc = 0;
  cpu.readMemory(cpu.reg(UC_ARM_REG_SP) + 24, &stackedPc, 4);
  if (c.stackedPcIsTheFault) {
    EXPECT_EQ(stackedPc, c.address & ~1u);
  }
}

constexpr uint32_t kBusFaultEna = Nvic::kShcsrBusFaultEna, kMemFaultEna = Nvic::kShcsrMemFaultEna;
constexpr uint32_t kNothingThere = 0x30000000;  // SRAM region, beyond the chip's SRAM
constexpr uint32_t kBeyondFlash = 0x00200000;   // code region, beyond the chip's flash
constexpr uint32_t kPeripheral = Probe::kBase;  // execute-never

const FaultCase kFaultCases[] = {
    {"FetchBeyondFlash", kBeyondFlash | 1, BX_R0, kBusFaultEna, Nvic::kBusFault, Nvic::kCfsrIBusErr, 0, false, true},
    {"FetchBeyondFlashForced", kBeyondFlash | 1, BX_R0, 0, Nvic::kHardFault, Nvic::kCfsrIBusErr, Nvic::kHfsrForced,
     false, true},
    {"FetchFromPeripheral", kPeripheral | 1, BX_R0, kMemFaultEna, Nvic::kMemManage, Nvic::kCfsrIaccViol, 0, false,
     true},
    {"FetchFromPeripheralForced", kPeripheral | 1, BX_R0, 0, Nvic::kHardFault, Nvic::kCfsrIaccViol,
     Nvic::kHfsrForced, false, true},
    {"LoadFromNothing", kNothingThere, LDR_R1_R0, kBusFaultEna, Nvic::kBusFault,
     Nvic::kCfsrPreciseBusErr | Nvic::kCfsrBfarValid, 0, true, false},
    {"StoreToNothing", kNothingThere, STR_R1_R0, kBusFaultEna, Nvic::kBusFault, Nvic::kCfsrImpreciseBusErr, 0, false,
     false},
    {"StoreToFlashForced", 0x100, STR_R1_R0, 0, Nvic::kHardFault, Nvic::kCfsrImpreciseBusErr, Nvic::kHfsrForced,
     false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, FaultStatus, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tm4c

namespace tm4c {
namespace {

constexpr uint16_t SVC_5 = 0xDF05;       // svc #5
constexpr uint16_t MVNS_R0_R0 = 0x43C0;  // mvns r0, r0: 0xFFFFFF0A
constexpr uint16_t BX_R0_EXC = 0x4700;   // bx r0

// SVCall is synchronous: with PRIMASK set (or from a handler of its own
// priority or higher) it cannot be taken, and the architecture makes it a
// hard fault, HFSR.FORCED.
TEST_F(CortexM4Test, SupervisorCallThatCannotPreemptIsAForcedHardFault) {
  code(kCode, {CPSID_I, NOP, SVC_5, B_SELF});
  code(kHandler, {B_SELF});
  cpu.reset();
  std::vector<int> entries;
  cpu.onExceptionEntry = [&](int e, uint32_t) { entries.push_back(e); };
  runFor(100);
  runFor(100);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], Nvic::kHardFault);
  EXPECT_EQ(nvic.hfsr(), Nvic::kHfsrForced);
}

// A handler returning to an EXC_RETURN value that is none of the six is a
// usage fault, INVPC, taken with the handler still active.
TEST_F(CortexM4Test, UnknownExcReturnIsAnInvpcUsageFault) {
  code(kCode, {B_SELF});
  // IRQ 0's handler: r0 = ~0x0A = 0xFFFFFFF5, then bx r0.
  code(kHandler, {B_SELF});
  constexpr uint32_t kIrqHandler = 0x380;
  constexpr uint16_t MOVS_R0_0X0A = 0x200A;  // movs r0, #0x0A
  code(kIrqHandler, {MOVS_R0_0X0A, MVNS_R0_R0, BX_R0_EXC});  // bx to 0xFFFFFFF5
  vector(kIrq0, kIrqHandler | 1);
  cpu.reset();
  nvic.write(Nvic::SHCSR, Nvic::kShcsrUsgFaultEna);
  nvic.write(Nvic::IPR0, 0x80);  // below the usage fault's 0, which can then preempt it
  nvic.write(Nvic::ISER0, 1);
  nvic.setPending(kIrq0);
  std::vector<int> entries;
  cpu.onExceptionEntry = [&](int e, uint32_t) { entries.push_back(e); };
  runFor(100);
  runFor(100);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1], Nvic::kUsageFault);
  EXPECT_EQ(nvic.cfsr(), Nvic::kCfsrInvPc);
  EXPECT_EQ(nvic.read(Nvic::IABR0), 1u) << "IRQ 0 is still active";
}

}  // namespace
}  // namespace tm4c
