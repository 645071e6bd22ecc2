// The FPU's costs from the Cortex-M4 TRM's FPU instruction table, and what
// the lockstep against Unicorn cannot show: a load that faults part way, and
// the double-precision arithmetic a single-precision unit refuses.
#include "cpu/vfp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tm4c {
namespace {

// Core registers and 64 bytes of SRAM at 0x20000000; any other address faults.
class FakeCore : public vfp::Host {
 public:
  static constexpr uint32_t kRam = 0x20000000;
  uint32_t r[15] = {};
  uint32_t nzcv = 0;
  uint8_t ram[64] = {};
  uint32_t reg(unsigned n) override { return r[n]; }
  void setReg(unsigned n, uint32_t v) override { r[n] = v; }
  void setNzcv(uint32_t v) override { nzcv = v; }
  bool read32(uint32_t a, uint32_t& v) override {
    if (a - kRam > sizeof ram - 4) return false;
    std::memcpy(&v, &ram[a - kRam], 4);
    return true;
  }
  bool write32(uint32_t a, uint32_t v) override {
    if (a - kRam > sizeof ram - 4) return false;
    std::memcpy(&ram[a - kRam], &v, 4);
    return true;
  }
};

struct Cost {
  const char* instruction;
  uint32_t encoding;
  unsigned cycles;
};

TEST(FpuTest, EachInstructionCostsWhatTheTrmSays) {
  const Cost costs[] = {
      {"vadd.f32 s0, s1, s2", 0xEE300A81, 1},
      {"vmul.f32 s0, s1, s2", 0xEE200A81, 1},
      {"vcmpe.f32 s0, #0", 0xEEB50AC0, 1},
      {"vcvt.s32.f32 s0, s1", 0xEEBD0AE0, 1},
      {"vmov s0, r1", 0xEE001A10, 1},
      {"vmrs APSR_nzcv, fpscr", 0xEEF1FA10, 1},
      {"vmla.f32 s0, s1, s2", 0xEE000A81, 3},
      {"vfma.f32 s0, s1, s2", 0xEEA00A81, 3},
      {"vdiv.f32 s0, s1, s2", 0xEE800A81, 14},
      {"vsqrt.f32 s0, s1", 0xEEB10AE0, 14},
      {"vmov r0, r1, d0", 0xEC510B10, 2},
      {"vmov s0, s1, r0, r1", 0xEC410A10, 2},
      {"vldr s0, [r0]", 0xED900A00, 2},
      {"vstr d0, [r0]", 0xED800B00, 3},
      {"vldmia r0, {s0-s4}", 0xEC900A05, 6},
      {"vpush {d8-d10}", 0xED2D8B06, 7},
      {"vpop {s16-s17}", 0xECBD8A02, 3},
  };
  for (const Cost& c : costs) {
    FakeCore core;
    core.r[0] = core.r[13] = FakeCore::kRam + 32;
    vfp::FpRegs fp{};
    unsigned cycles = 0;
    EXPECT_EQ(vfp::execute(c.encoding, 0, fp, core, cycles), vfp::Result::Done) << c.instruction;
    EXPECT_EQ(cycles, c.cycles) << c.instruction;
  }
}

// The base register is written back only when every access succeeded, so
// the core can take the fault and run the instruction again.
TEST(FpuTest, AFaultPartWayLeavesTheBaseRegisterForARestart) {
  FakeCore core;
  core.r[1] = FakeCore::kRam + 56;  // the third word is past the end
  vfp::FpRegs fp{};
  unsigned cycles = 0;
  const uint32_t vldmiaR1WritebackS0toS3 = 0xECB10A04;
  EXPECT_EQ(vfp::execute(vldmiaR1WritebackS0toS3, 0, fp, core, cycles), vfp::Result::Fault);
  EXPECT_EQ(core.r[1], FakeCore::kRam + 56);
}

TEST(FpuTest, DoublePrecisionArithmeticIsUndefined) {
  FakeCore core;
  vfp::FpRegs fp{};
  unsigned cycles = 0;
  const uint32_t vaddF64 = 0xEE310B02, vsqrtF64 = 0xEEB10BC1, vcvtF64F32 = 0xEEB70AC0;
  for (uint32_t insn : {vaddF64, vsqrtF64, vcvtF64F32})
    EXPECT_EQ(vfp::execute(insn, 0, fp, core, cycles), vfp::Result::Undefined) << std::hex << insn;
}

}  // namespace
}  // namespace tm4c
