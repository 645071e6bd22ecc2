// The floating-point unit of the Cortex-M4F (FPv4-SP): the coprocessor 10
// and 11 instructions, executed one at a time for the core's engine.
//
// The engine decodes an instruction as floating point when its first
// halfword is 111x 11xx and bits 11:9 of its second are 101, checks CPACR
// (a usage fault, NOCP, when the unit is off) and preserves a lazily
// stacked context before calling execute().
#pragma once

#include <cstdint>

namespace tm4c::vfp {

struct FpRegs {
  uint32_t s[32];
  uint32_t fpscr;
};

// What an FP instruction needs from the core: core registers, APSR flags, memory.
class Host {
 public:
  virtual ~Host() = default;
  virtual uint32_t reg(unsigned n) = 0;             // R0-R14; R15 reads as Align(PC+4,4) semantics per instruction
  virtual void setReg(unsigned n, uint32_t v) = 0;  // R0-R14
  virtual void setNzcv(uint32_t nzcvBits31to28) = 0;
  virtual bool read32(uint32_t address, uint32_t& value) = 0;  // false: the access faulted, abandon
  virtual bool write32(uint32_t address, uint32_t value) = 0;
};

enum class Result { Done, Undefined, Fault };

// Executes one coprocessor 10/11 instruction (hw1 in bits 31:16, hw2 in 15:0) at address pc.
// cycles: what it costs per the Cortex-M4 TRM. CPACR/NOCP and lazy stacking are the core's job,
// done before calling.
Result execute(uint32_t insn, uint32_t pc, FpRegs& fp, Host& host, unsigned& cycles);

}  // namespace tm4c::vfp
