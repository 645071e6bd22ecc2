// The FPU against Unicorn's Cortex-M4, instruction by instruction: random
// streams of every FPv4-SP encoding with operands at the edge cases, the
// machine state compared after each instruction. A failure prints the
// stream's seed, the instruction and both states; FP_LOCKSTEP_SEED=<seed>
// runs that stream alone, FP_LOCKSTEP_STREAMS=<n> runs more of them.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu/vfp.h"
#include "fp_machine.h"
#include "fp_program.h"
#include "unicorn_fp.h"

namespace tm4c::lockstep {
namespace {

constexpr uint64_t kFirstSeed = 1;
constexpr unsigned kStreams = 600;
constexpr unsigned kStreamLength = 300;

// The model's view of the machine, as Unicorn's: the SRAM page and the code
// page holding the instruction, nothing else. Word accesses must be aligned,
// as the core enforces for FP loads and stores.
class MachineHost : public vfp::Host {
 public:
  MachineHost(FpMachine& m, uint32_t insn) : m_(m), insn_(insn) {}
  uint32_t reg(unsigned n) override { return m_.r[n]; }
  void setReg(unsigned n, uint32_t v) override { m_.r[n] = v; }
  void setNzcv(uint32_t nzcv) override { m_.nzcv = nzcv; }
  bool read32(uint32_t address, uint32_t& value) override {
    if (address & 3) return false;
    if (address - kRamBase <= kRamWindow - 4) {
      std::memcpy(&value, &m_.ram[address - kRamBase], 4);
      return true;
    }
    if (address - kCodeAddress <= kCodePage - 4) {
      value = 0;
      for (unsigned i = 0; i < 4; ++i) value |= static_cast<uint32_t>(codeByte(address + i)) << (8 * i);
      return true;
    }
    return false;
  }
  bool write32(uint32_t address, uint32_t value) override {
    if ((address & 3) || address - kRamBase > kRamWindow - 4) return false;
    std::memcpy(&m_.ram[address - kRamBase], &value, 4);
    return true;
  }

 private:
  // The instruction as stored: first halfword, then second, little-endian.
  uint8_t codeByte(uint32_t address) const {
    if (address - kCodeAddress >= 4) return 0;
    const uint32_t stored = (insn_ >> 16) | (insn_ << 16);
    return static_cast<uint8_t>(stored >> (8 * (address - kCodeAddress)));
  }
  FpMachine& m_;
  uint32_t insn_;
};

std::string disassemble(uint32_t insn) {
  csh cs;
  if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &cs) != CS_ERR_OK) return "?";
  const uint8_t bytes[4] = {static_cast<uint8_t>(insn >> 16), static_cast<uint8_t>(insn >> 24),
                            static_cast<uint8_t>(insn), static_cast<uint8_t>(insn >> 8)};
  cs_insn* decoded = nullptr;
  std::string text = "(not an instruction to Capstone)";
  if (cs_disasm(cs, bytes, 4, kCodeAddress, 1, &decoded) == 1) text = std::string(decoded->mnemonic) + " " + decoded->op_str;
  if (decoded) cs_free(decoded, 1);
  cs_close(&cs);
  return text;
}

UnicornFp::Outcome expectedOutcome(vfp::Result result) {
  switch (result) {
    case vfp::Result::Done: return UnicornFp::Outcome::Done;
    case vfp::Result::Undefined: return UnicornFp::Outcome::Undefined;
    case vfp::Result::Fault: return UnicornFp::Outcome::Fault;
  }
  return UnicornFp::Outcome::Other;
}

const char* describe(vfp::Result result) {
  switch (result) {
    case vfp::Result::Done: return "executed it";
    case vfp::Result::Undefined: return "undefined instruction";
    case vfp::Result::Fault: return "memory fault";
  }
  return "?";
}

// Runs one stream; an empty string when model and Unicorn agreed throughout.
std::string runStream(uint64_t seed, UnicornFp& unicorn) {
  FpProgram program(seed);
  FpMachine machine;
  program.initialise(machine);
  char head[160];
  for (unsigned i = 0; i < kStreamLength; ++i) {
    const uint32_t insn = program.next(machine);
    const FpMachine before = machine;
    FpMachine reference = machine;
    std::string error;
    const UnicornFp::Outcome outcome = unicorn.step(insn, reference, error);
    MachineHost host(machine, insn);
    unsigned cycles = 0;
    const vfp::Result result = vfp::execute(insn, kCodeAddress, machine.fp, host, cycles);
    std::snprintf(head, sizeof head, "seed %llu, instruction %u: %08x %s\n", static_cast<unsigned long long>(seed), i,
                  insn, disassemble(insn).c_str());
    if (outcome != expectedOutcome(result))
      return head + (error.empty() ? "Unicorn executed it" : error) + "; the model: " + describe(result) + "\n" +
             describeDifference(before, machine, reference);
    if (result != vfp::Result::Done) continue;  // both refused it alike
    if (!(machine == reference)) return head + describeDifference(before, machine, reference);
  }
  return {};
}

uint64_t fromEnvironment(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 0) : fallback;
}

TEST(FpLockstep, EveryInstructionAgreesWithUnicornAcrossEdgeCases) {
  UnicornFp unicorn;
  const char* only = std::getenv("FP_LOCKSTEP_SEED");
  const uint64_t first = fromEnvironment("FP_LOCKSTEP_SEED", kFirstSeed);
  const uint64_t streams = only && *only ? 1 : fromEnvironment("FP_LOCKSTEP_STREAMS", kStreams);
  for (uint64_t seed = first; seed < first + streams; ++seed) {
    const std::string difference = runStream(seed, unicorn);
    ASSERT_TRUE(difference.empty()) << difference << "rerun with FP_LOCKSTEP_SEED=" << seed;
  }
}

}  // namespace
}  // namespace tm4c::lockstep
