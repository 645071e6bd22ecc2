// Host time per floating-point instruction through vfp::execute, on normal
// operands rounding to nearest (the host-double path where there is one)
// and on denormals with flush-to-zero off (always the integer path): what
// an FP instruction adds to the engine's own cost of an instruction.
#include "fpu_bench.h"

#include <chrono>
#include <cstdio>

#include "cpu/vfp.h"

namespace {

using namespace tm4c;

// Registers and a small memory that never faults.
class BenchHost : public vfp::Host {
 public:
  uint32_t reg(unsigned n) override { return r_[n]; }
  void setReg(unsigned n, uint32_t v) override { r_[n] = v; }
  void setNzcv(uint32_t) override {}
  bool read32(uint32_t address, uint32_t& value) override {
    value = memory_[(address / 4) % kWords];
    return true;
  }
  bool write32(uint32_t address, uint32_t value) override {
    memory_[(address / 4) % kWords] = value;
    return true;
  }

 private:
  static constexpr unsigned kWords = 64;
  uint32_t r_[15] = {};
  uint32_t memory_[kWords] = {};
};

struct Case {
  const char* name;
  uint32_t insn;
};

constexpr uint32_t kNormal = 0x3FC00001;    // 1.5 and a bit
constexpr uint32_t kDenormal = 0x00012345;  // a denormal

double nanosecondsPer(uint32_t insn, uint32_t operands) {
  constexpr int kRepeats = 2'000'000;
  vfp::FpRegs fp{};
  BenchHost host;
  unsigned cycles = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    // Fresh operands each time, so a result never drifts into another path.
    fp.s[0] = 0;
    fp.s[1] = operands;
    fp.s[2] = operands + static_cast<uint32_t>(i & 0xFF);
    vfp::execute(insn, 0, fp, host, cycles);
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kRepeats;
}

}  // namespace

void fpuFigures() {
  const Case cases[] = {
      {"VADD", 0xEE300A81},  {"VMUL", 0xEE200A81}, {"VMLA", 0xEE000A81},  {"VFMA", 0xEEA00A81},
      {"VDIV", 0xEE800A81},  {"VSQRT", 0xEEB10AE0}, {"VCVT.S32", 0xEEBD0AE0}, {"VMOV s0, s1", 0xEEB00A60},
      {"VLDR", 0xED900A00},  {"VPUSH {s0-s3}", 0xED2D0A04},
  };
  std::printf("\nFPU: host time per instruction through vfp::execute (normal operands / denormals)\n");
  for (const Case& c : cases)
    std::printf("  %-14s %6.1f ns / %6.1f ns\n", c.name, nanosecondsPer(c.insn, kNormal), nanosecondsPer(c.insn, kDenormal));
}
