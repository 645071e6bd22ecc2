// Two unprivileged threads on the process stack, switched by PendSV on every
// SysTick, each keeping its values in all 32 FPU registers (the
// context_switch_lazy and context_switch_eager images: FPCCR.LSPEN set and
// clear). What the threads, the handlers and the processor leave in memory,
// on PN0/PN1, and the same run in both run modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

constexpr uint32_t FPCCR_LSPACT = 1u << 0, FPCCR_USER = 1u << 1, FPCCR_THREAD = 1u << 3, FPCCR_HFRDY = 1u << 4,
                   FPCCR_LSPEN = 1u << 30, FPCCR_ASPEN = 1u << 31;
constexpr uint32_t kExcReturnThreadPspExtended = 0xFFFFFFED;
constexpr uint32_t kExtendedFrameS0 = 0x20;  // S0's slot: after R0-R3, R12, LR, PC, xPSR

struct Variant {
  const char* image;
  bool lazy;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.image; }

class ContextSwitch : public ::testing::TestWithParam<Variant> {};

float readFloat(const ImageOnBoard& run, const std::string& symbol) {
  const uint32_t bits = run.read32(symbol);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST_P(ContextSwitch, ThreadsKeepEveryFpuRegisterAcrossSwitches) {
  ImageOnBoard run(GetParam().image);
  run.board.runFor(ms(30));
  ASSERT_FALSE(run.board.halted()) << run.board.haltReport();
  EXPECT_TRUE(run.board.guestErrors().empty()) << run.board.guestErrors().front();

  const uint32_t ticks = run.read32("ticks");
  EXPECT_EQ(ticks, 29u) << "one tick a millisecond from the first reload";
  EXPECT_EQ(run.read32("switches"), ticks);
  EXPECT_EQ(readFloat(run, "elapsed"), static_cast<float>(ticks)) << "the SysTick handler's own FP sum";
  EXPECT_GT(run.read32("passesA"), 10u);
  EXPECT_GT(run.read32("passesB"), 10u);
  EXPECT_EQ(run.read32("errorsA"), 0u);
  EXPECT_EQ(run.read32("errorsB"), 0u);
  // Each pin: driven low once DEN is set, then toggled by its thread at the
  // start of every pass, the one under way included.
  for (const auto& [pin, passes] : {std::pair<const char*, const char*>{"PN0", "passesA"}, {"PN1", "passesB"}}) {
    const auto& edges = run.pins[pin];
    ASSERT_EQ(edges.size(), run.read32(passes) + 2) << pin;
    for (size_t i = 1; i < edges.size(); ++i)
      EXPECT_EQ(edges[i].level, i % 2 ? PinLevel::High : PinLevel::Low) << pin << " change " << i;
  }
}

// At the third tick, thread A (unprivileged, process stack, FP context
// active) was interrupted: what SysTick's handler saw before its first FP
// instruction, and after it.
TEST_P(ContextSwitch, FpContextRegistersAsTheArchitectureSetsThem) {
  ImageOnBoard run(GetParam().image);
  run.board.runFor(ms(4));
  const uint32_t base = run.board.address("seen");
  const uint32_t fpccr = run.board.read32(base), fpcar = run.board.read32(base + 4), psp = run.board.read32(base + 8),
                 excReturn = run.board.read32(base + 12), fpccrAfter = run.board.read32(base + 16);
  EXPECT_EQ(excReturn, kExcReturnThreadPspExtended);
  if (GetParam().lazy) {
    EXPECT_EQ(fpccr, FPCCR_ASPEN | FPCCR_LSPEN | FPCCR_LSPACT | FPCCR_USER | FPCCR_THREAD | FPCCR_HFRDY);
    EXPECT_EQ(fpcar, psp + kExtendedFrameS0);
    EXPECT_EQ(fpccrAfter, fpccr & ~FPCCR_LSPACT) << "the first FP instruction preserved the state";
  } else {
    EXPECT_EQ(fpccr, FPCCR_ASPEN);
    EXPECT_EQ(fpcar, 0u) << "FPCAR is written only when a frame is allocated lazily";
    EXPECT_EQ(fpccrAfter, FPCCR_ASPEN);
  }
}

TEST_P(ContextSwitch, BothRunModesAgree) {
  ImageOnBoard fast(GetParam().image), exact(GetParam().image, {.fastForward = false});
  fast.board.runFor(ms(12));
  exact.board.runFor(ms(12));
  EXPECT_EQ(fast.board.clock.cycles(), exact.board.clock.cycles());
  EXPECT_EQ(fast.board.cpu.instructions(), exact.board.cpu.instructions());
  for (const char* symbol : {"ticks", "switches", "passesA", "passesB", "errorsA", "errorsB", "elapsed"})
    EXPECT_EQ(fast.read32(symbol), exact.read32(symbol)) << symbol;
  for (const char* pin : {"PN0", "PN1"}) {
    ASSERT_EQ(fast.pins[pin].size(), exact.pins[pin].size()) << pin;
    for (size_t i = 0; i < fast.pins[pin].size(); ++i)
      EXPECT_EQ(fast.pins[pin][i].time, exact.pins[pin][i].time) << pin << " edge " << i;
  }
  EXPECT_GT(fast.board.cpu.passesSkipped(), 0u) << "the threads' waits were skipped";
}

INSTANTIATE_TEST_SUITE_P(Images, ContextSwitch,
                         ::testing::Values(Variant{"context_switch_lazy", true}, Variant{"context_switch_eager", false}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.image); });

}  // namespace
}  // namespace tm4c::testing
