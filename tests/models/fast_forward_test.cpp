// Loops that look idle, some of which are not: each program runs twice, block
// by block and with fast-forward, under the same stimulus, and the two must
// agree on every register, the cycle and instruction counts and memory at
// every stop.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/scheduler.h"
#include "cpu/cortex_m4.h"
#include "cpu/nvic.h"
#include "fake_guest_errors.h"
#include "periph/gpio.h"
#include "periph/serial_line.h"
#include "periph/uart.h"

namespace tm4c {
namespace {

constexpr uint32_t kFlash = 0x00000000, kSram = 0x20000000, kStackTop = 0x20001000;
constexpr uint32_t kCode = 0x200, kHandler = 0x300;
constexpr uint32_t kFlag = 0x20000100, kOut = 0x20000104;
constexpr uint32_t kUartBase = 0x4000C000;
constexpr unsigned kUartIrq = 5;
constexpr uint32_t kPortABase = 0x40004000;
constexpr uint8_t kUartFunction = 1;  // U0TX on PA1
constexpr int kIrq0 = 16;

// Thumb encodings.
constexpr uint16_t LDR_R3_R2 = 0x6813;    // ldr r3, [r2]
constexpr uint16_t LDR_R3_R1 = 0x680B;    // ldr r3, [r1]
constexpr uint16_t STR_R3_R4 = 0x6023;    // str r3, [r4]
constexpr uint16_t STR_R3_R2 = 0x6013;    // str r3, [r2]
constexpr uint16_t STR_R0_R2 = 0x6010;    // str r0, [r2]
constexpr uint16_t STR_R1_SP = 0x9100;    // str r1, [sp]
constexpr uint16_t STR_R3_R1 = 0x600B;    // str r3, [r1]: UART DR
constexpr uint16_t LDR_R5_R6 = 0x6835;    // ldr r5, [r6]
constexpr uint16_t CMP_R3_0 = 0x2B00;     // cmp r3, #0
constexpr uint16_t CMP_R2_0 = 0x2A00;     // cmp r2, #0
constexpr uint16_t MOVS_R0_1 = 0x2001;    // movs r0, #1
constexpr uint16_t MOVS_R1_100 = 0x2164;  // movs r1, #100
constexpr uint16_t MOVS_R3_0 = 0x2300;    // movs r3, #0
constexpr uint16_t ADDS_R1_1 = 0x3101;    // adds r1, #1 (addne inside IT NE)
constexpr uint16_t ADDS_R5_1 = 0x3501;    // adds r5, #1
constexpr uint16_t ADDS_R6_1 = 0x3601;    // adds r6, #1
constexpr uint16_t SUBS_R0_1 = 0x3801;    // subs r0, #1
constexpr uint16_t SUBS_R0_4 = 0x3804;    // subs r0, #4
constexpr uint16_t BNE_BACK_1 = 0xD1FD;   // bne.n to the instruction before
constexpr uint16_t BEQ_BACK_3 = 0xD0FC;   // beq.n three instructions back
constexpr uint16_t IT_NE = 0xBF18;
constexpr uint16_t CPSID_I = 0xB672, CPSIE_I = 0xB662;
constexpr uint16_t B_SELF = 0xE7FE;
constexpr uint16_t B_BACK_1 = 0xE7FD;     // b.n to the instruction before
constexpr uint16_t B_BACK_3 = 0xE7FB;     // b.n three instructions back
constexpr uint16_t B_BACK_7 = 0xE7F7;     // b.n seven instructions back
constexpr uint16_t WFI = 0xBF30;
constexpr uint16_t BX_LR = 0x4770;

// A processor with SRAM, the NVIC and a UART on IRQ 5, run from events as
// the board runs it.
struct Rig {
  explicit Rig(bool fast) {
    cpu.setFastForward(fast);
    scheduler.deferQuietEvents(fast);
    scheduler.onEarlierEvent = [this](Picos t) { cpu.shortenSlice(clock.cycleAt(t)); };
    cpu.beforePeripheralAccess = [this](uint64_t cycle) { scheduler.catchUp(clock.timeOfCycle(cycle)); };
    cpu.mapMemory(kFlash, 0x10000, false, "flash");
    cpu.mapMemory(kSram, 0x10000, true, "SRAM");
    cpu.mapPeripheral(nvic);
    cpu.mapPeripheral(uart);
    uart.onIrqChange = [this](bool level) { nvic.setIrqLine(kUartIrq, level); };
    cpu.mapPeripheral(portA);
    portA.connectOutput(1, kUartFunction, uart.tx());
    write32(kFlash, kStackTop);
    write32(kFlash + 4, kCode | 1);
    for (int e = 2; e < 64; ++e) write32(kFlash + 4 * e, kHandler | 1);
  }
  void write32(uint32_t address, uint32_t value) { cpu.writeMemory(address, &value, 4); }
  uint32_t read32(uint32_t address) const {
    uint32_t v = 0;
    cpu.readMemory(address, &v, 4);
    return v;
  }
  void runFor(uint64_t cycles) {
    const uint64_t end = clock.cycles() + cycles;
    while (clock.cycles() < end) {
      scheduler.runDue(clock.now());
      const uint64_t next = std::min(end, clock.cycleAt(scheduler.nextDue()));
      const CortexM4::State state = cpu.run(next);
      if (state == CortexM4::State::Breakpoint || state == CortexM4::State::Halted) break;
    }
    scheduler.runDue(clock.now());
  }
  // Everything the program and an observer can see.
  std::string state() {
    std::string s;
    for (int r : {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4, UC_ARM_REG_R5,
                  UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC,
                  UC_ARM_REG_XPSR, UC_ARM_REG_PRIMASK})
      s += std::to_string(cpu.reg(r)) + " ";
    s += "cycles " + std::to_string(clock.cycles()) + " instructions " + std::to_string(cpu.instructions()) +
         " exceptions " + std::to_string(cpu.exceptionsTaken()) + " state " +
         std::to_string(static_cast<int>(cpu.state())) + " flag " + std::to_string(read32(kFlag)) + " out " +
         std::to_string(read32(kOut)) + " uart received " + std::to_string(uart.counters().received) + " FR " + std::to_string(uart.read(Uart::FR)) +
         " errors " + std::to_string(errors.messages.size());
    return s;
  }

  SystemClock clock{16'000'000};
  Scheduler scheduler{clock};
  testing::RecordingGuestErrors errors;
  Nvic nvic{errors};
  Uart uart{"UART0", kUartBase, scheduler, errors};
  GpioPort portA{'A', kPortABase, errors};
  CortexM4 cpu{clock, nvic, errors};
};

// One step of stimulus, applied to both rigs alike.
using Step = std::function<void(Rig&)>;

struct Program {
  const char* name;
  std::vector<std::pair<uint32_t, std::vector<uint16_t>>> code;
  std::function<void(Rig&)> setUp;
  std::vector<Step> steps;
  bool skips;  // whether fast-forward has whole passes to skip
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

Step run(uint64_t cycles) {
  return [cycles](Rig& r) { r.runFor(cycles); };
}
Step poke(uint32_t address, uint32_t value) {
  return [address, value](Rig& r) { r.write32(address, value); };
}

std::vector<Program> programs() {
  auto pointAtFlag = [](Rig& r) {
    r.cpu.setReg(UC_ARM_REG_R2, kFlag);
    r.cpu.setReg(UC_ARM_REG_R4, kOut);
  };
  return {
      // Polls a flag; the store runs only once the flag is set.
      {"StoreInARarelyTakenBranch",
       {{kCode, {LDR_R3_R2, CMP_R3_0, BEQ_BACK_3, STR_R3_R4, MOVS_R3_0, STR_R3_R2, ADDS_R5_1, B_BACK_7}}},
       pointAtFlag,
       {run(10'000), poke(kFlag, 7), run(10'001), run(3), poke(kFlag, 9), run(20'000)},
       true},
      // The flag is set by an interrupt handler, raised between slices.
      {"FlagSetByAnInterrupt",
       {{kCode, {LDR_R3_R2, CMP_R3_0, BEQ_BACK_3, STR_R3_R4, MOVS_R3_0, STR_R3_R2, ADDS_R5_1, B_BACK_7}},
        {kHandler, {MOVS_R0_1, STR_R0_R2, BX_LR}}},
       pointAtFlag,
       {run(5'000), [](Rig& r) { r.nvic.write(Nvic::ISER0, 1), r.nvic.setPending(kIrq0); }, run(7'777)},
       true},
      // DR pops the receive FIFO: two equal bytes read in two passes leave
      // the same registers, yet the second pass is not the first.
      {"LoopReadingUartData",
       {{kCode, {SUBS_R0_1, BNE_BACK_1, LDR_R3_R1, B_BACK_1}}},
       [](Rig& r) {
         r.cpu.setReg(UC_ARM_REG_R0, 200'000);  // 37.5 ms: the characters have arrived by then
         r.cpu.setReg(UC_ARM_REG_R1, kUartBase);
         r.uart.write(Uart::IBRD, 208);
         r.uart.write(Uart::FBRD, 21);
         r.uart.write(Uart::LCRH, Uart::LCRH_FEN | Uart::LCRH_WLEN_M);
         r.uart.write(Uart::CTL, Uart::CTL_UARTEN | Uart::CTL_TXE | Uart::CTL_RXE);
       },
       {[](Rig& r) {
          auto line = std::make_shared<SerialTransmitter>(r.scheduler, r.uart.rx());
          line->send({0x55, 0x55, 0x55, 0x55}, SerialTransmitter::Options(BitPeriod::ofBaud(4800)));
          r.runFor(800'000);
        }},
       true},  // the delay before it is a countdown
      // PA1 read back in the middle of a character: the line as it is then,
      // though its edges end no slice.
      {"TransmitPinReadBackMidCharacter",
       {{kCode, {STR_R3_R1, SUBS_R0_1, BNE_BACK_1, LDR_R5_R6, B_SELF}}},
       [](Rig& r) {
         r.uart.write(Uart::IBRD, 208);
         r.uart.write(Uart::FBRD, 21);
         r.uart.write(Uart::LCRH, Uart::LCRH_FEN | Uart::LCRH_WLEN_M);
         r.uart.write(Uart::CTL, Uart::CTL_UARTEN | Uart::CTL_TXE | Uart::CTL_RXE);
         r.portA.write(gpio::AFSEL, 1u << 1);
         r.portA.write(gpio::DEN, 1u << 1);
         r.portA.write(gpio::PCTL, uint32_t(kUartFunction) << 4);
         r.cpu.setReg(UC_ARM_REG_R0, 3'900);  // 3.5 bit periods: in data bit 2
         r.cpu.setReg(UC_ARM_REG_R1, kUartBase);
         r.cpu.setReg(UC_ARM_REG_R3, 0x0F);
         r.cpu.setReg(UC_ARM_REG_R6, kPortABase + gpio::DATA_ALL);
       },
       {run(200'000), [](Rig& r) { EXPECT_EQ(r.cpu.reg(UC_ARM_REG_R5), 1u << 1) << "PA1 high in data bit 2"; }},
       true},
      // A countdown interrupted by a handler that rewrites the stacked r0.
      {"CountdownWhoseRegisterTheHandlerFrameRestores",
       {{kCode, {SUBS_R0_1, BNE_BACK_1, ADDS_R5_1, B_SELF}}, {kHandler, {MOVS_R1_100, STR_R1_SP, BX_LR}}},
       [](Rig& r) { r.cpu.setReg(UC_ARM_REG_R0, 100'000); },
       {run(1'001), [](Rig& r) { r.nvic.write(Nvic::ISER0, 1), r.nvic.setPending(kIrq0); }, run(157), run(2),
        run(400'000)},
       true},
      // A countdown by 4 that the slice ends in the middle of, at odd points.
      {"CountdownEndedMidway",
       {{kCode, {SUBS_R0_4, BNE_BACK_1, ADDS_R5_1, B_SELF}}},
       [](Rig& r) { r.cpu.setReg(UC_ARM_REG_R0, 4 * 50'000); },
       {run(1), run(2), run(3), run(1'000), run(12'345), run(7), run(200'000)},
       true},
      // An IT block at the loop head; r2 = 1 makes each pass add.
      {"ItBlockAtTheHeadThatAdds",
       {{kCode, {IT_NE, ADDS_R1_1, CMP_R2_0, B_BACK_3}}},
       [](Rig& r) { r.cpu.setReg(UC_ARM_REG_R2, 1); },
       {run(10'000), run(333)},
       false},
      {"ItBlockAtTheHeadThatDoesNot",
       {{kCode, {IT_NE, ADDS_R1_1, CMP_R2_0, B_BACK_3}}},
       [](Rig& r) { r.cpu.setReg(UC_ARM_REG_R2, 0); },
       {run(10'000), run(333)},
       true},
      // Interrupts masked with one pending: the loop skips, and the
      // interrupt is taken right after cpsie, at the same cycle.
      {"EnteredMaskedWithAnInterruptPending",
       {{kCode, {CPSID_I, LDR_R3_R2, CMP_R3_0, BEQ_BACK_3, CPSIE_I, ADDS_R5_1, B_SELF}},
        {kHandler, {ADDS_R6_1, BX_LR}}},
       pointAtFlag,
       {run(10), [](Rig& r) { r.nvic.write(Nvic::ISER0, 1), r.nvic.setPending(kIrq0); }, run(5'000),
        poke(kFlag, 1), run(5'000)},
       true},
      // A breakpoint inside the loop still stops there.
      {"BreakpointInsideAnIdleLoop",
       {{kCode, {LDR_R3_R2, CMP_R3_0, BEQ_BACK_3, STR_R3_R4, B_SELF}}},
       pointAtFlag,
       {run(10'000), [](Rig& r) { r.cpu.setBreakpoint(kCode + 2); }, run(10'000)},
       true},
      // wfi: asleep until an interrupt, in both modes alike.
      {"WaitForInterrupt",
       {{kCode, {WFI, B_BACK_1}}, {kHandler, {ADDS_R6_1, BX_LR}}},
       nullptr,
       {run(10'000), [](Rig& r) { r.nvic.write(Nvic::ISER0, 1), r.nvic.setPending(kIrq0); }, run(10'000)},
       false},
  };
}

// Loops whose pass counts in memory while every register comes back to the
// head as it was: the store is what makes each pass differ from the last, so
// wherever it sits in the pass, and whatever kind of store it is, no pass may
// be skipped. Each loop is `load; adds #1; store; movs r3, #0` (r3 is dead at
// every block boundary), then a store-free closing block that branches back.
// A branch to the loop's start enters it, so the loop's first block is where
// the board starts watching.
constexpr uint16_t LDRB_R3_R2 = 0x7813, STRB_R3_R2 = 0x7013;  // ldrb/strb r3, [r2]
constexpr uint16_t LDRH_R3_R2 = 0x8813, STRH_R3_R2 = 0x8013;  // ldrh/strh r3, [r2]
constexpr uint16_t ADDS_R3_1 = 0x3301;                        // adds r3, #1
constexpr uint16_t B_NEXT = 0xE7FF;                           // b.n to the next instruction: ends a block
constexpr uint16_t NOP = 0xBF00;

// b.n from halfword `from` back to halfword `to` of the same code.
uint16_t branchBack(size_t from, size_t to) {
  return static_cast<uint16_t>(0xE000 | ((static_cast<int>(to) - static_cast<int>(from) - 2) & 0x7FF));
}

// A branch into the loop at halfword 1: `body`, then a closing block.
std::vector<uint16_t> countingLoop(const std::vector<uint16_t>& body) {
  std::vector<uint16_t> code = {B_NEXT};
  code.insert(code.end(), body.begin(), body.end());
  code.insert(code.end(), {MOVS_R3_0, B_NEXT, NOP});
  code.push_back(branchBack(code.size(), 1));
  return code;
}

std::vector<Program> countingLoops() {
  auto pointAtCounter = [](Rig& r) {
    r.cpu.setReg(UC_ARM_REG_R2, kFlag);
    r.cpu.setReg(UC_ARM_REG_R4, 0x1234);
  };
  const std::vector<Step> steps = {run(10'000), run(333), run(20'000)};
  auto loop = [&](const char* name, const std::vector<uint16_t>& body) {
    return Program{name, {{kCode, countingLoop(body)}}, pointAtCounter, steps, false};
  };
  std::vector<Program> loops = {
      loop("WordStoreInTheFirstBlock", {LDR_R3_R2, ADDS_R3_1, STR_R3_R2}),
      loop("ByteStoreInTheFirstBlock", {LDRB_R3_R2, ADDS_R3_1, STRB_R3_R2}),
      loop("HalfwordStoreInTheFirstBlock", {LDRH_R3_R2, ADDS_R3_1, STRH_R3_R2}),
      loop("StoreMultipleInTheFirstBlock", {LDR_R3_R2, ADDS_R3_1, 0xE882, 0x0018 /* stmia.w r2, {r3, r4} */}),
      loop("DoublewordStoreInTheFirstBlock", {LDR_R3_R2, ADDS_R3_1, 0xE9C2, 0x3400 /* strd r3, r4, [r2] */}),
      // A store-free first block, the store in the middle one.
      loop("StoreInAMiddleBlock", {NOP, B_NEXT, LDR_R3_R2, ADDS_R3_1, STR_R3_R2}),
  };
  // The store in a function the loop calls: bl in the first block, the
  // function at kCode + 0x40, the branch back in the block after the call.
  constexpr uint32_t kFunction = kCode + 0x40;
  loops.push_back(Program{"StoreInACalledFunction",
                          {{kCode, {B_NEXT, 0xF000, 0xF81D /* bl kFunction */, B_NEXT, NOP, branchBack(5, 1)}},
                           {kFunction, {LDR_R3_R2, ADDS_R3_1, STR_R3_R2, MOVS_R3_0, BX_LR}}},
                          pointAtCounter,
                          steps,
                          false});
  return loops;
}

class FastForwardAgrees : public ::testing::TestWithParam<Program> {};

TEST_P(FastForwardAgrees, WithBlockByBlockAtEveryStop) {
  const Program& p = GetParam();
  Rig reference(false), fast(true);
  for (Rig* r : {&reference, &fast}) {
    for (const auto& [at, halfwords] : p.code) r->cpu.writeMemory(at, halfwords.data(), halfwords.size() * 2);
    r->cpu.reset();
    if (p.setUp) p.setUp(*r);
  }
  for (size_t i = 0; i < p.steps.size(); ++i) {
    p.steps[i](reference);
    p.steps[i](fast);
    ASSERT_EQ(fast.state(), reference.state()) << "after step " << i;
  }
  EXPECT_EQ(reference.cpu.passesSkipped(), 0u);
  if (p.skips) {
    EXPECT_GT(fast.cpu.passesSkipped(), 0u) << "nothing was skipped";
  } else {
    EXPECT_EQ(fast.cpu.passesSkipped(), 0u) << "a pass that is not idle was skipped";
  }
}

TEST(WaitForInterrupt, SleepsUntilAnInterruptIsPendingEvenWithPrimaskSet) {
  Rig rig(true);
  const std::vector<uint16_t> code = {CPSID_I, WFI, ADDS_R5_1, B_SELF};
  rig.cpu.writeMemory(kCode, code.data(), code.size() * 2);
  const std::vector<uint16_t> handler = {ADDS_R6_1, BX_LR};
  rig.cpu.writeMemory(kHandler, handler.data(), handler.size() * 2);
  rig.cpu.reset();
  rig.runFor(1'000'000);
  EXPECT_EQ(rig.clock.cycles(), 1'000'000u) << "time passes while asleep";
  EXPECT_EQ(rig.cpu.instructions(), 2u) << "cpsid and wfi, nothing after";
  EXPECT_EQ(rig.cpu.reg(UC_ARM_REG_R5), 0u);
  rig.nvic.write(Nvic::ISER0, 1);
  rig.nvic.setPending(kIrq0);
  rig.runFor(100);
  EXPECT_EQ(rig.cpu.reg(UC_ARM_REG_R5), 1u) << "woken by the pending interrupt";
  EXPECT_EQ(rig.cpu.reg(UC_ARM_REG_R6), 0u) << "but not taken: PRIMASK is set";
}

INSTANTIATE_TEST_SUITE_P(Loops, FastForwardAgrees, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(CountingInMemory, FastForwardAgrees, ::testing::ValuesIn(countingLoops()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tm4c
