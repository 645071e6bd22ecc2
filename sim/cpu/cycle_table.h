// The Cortex-M4's instruction timing at zero wait states, from the
// processor's instruction set summary: what the engine charges each
// instruction.
#pragma once

#include <cstdint>

namespace tm4c {

// Cycles by instruction, from the Cortex-M4 instruction set summary. Every
// instruction not named here takes 1: data processing, MUL, MLA, MLS, the
// long multiplies (SMULL, UMULL, SMLAL, UMLAL), saturation, bit field,
// extend, IT, CPSID/CPSIE, NOP, DMB, DSB, branches not taken.
namespace cycles {
constexpr uint32_t kPipelineRefill = 1;        // P: a taken branch, a write of PC
constexpr uint32_t kLoad = 2;                  // LDR, LDRB/H, LDRSB/SH, LDREX, STREX
constexpr uint32_t kStoreImmediateOffset = 1;  // STR Rt,[Rn,#imm]: the data phase overlaps the next instruction
constexpr uint32_t kStoreRegisterOffset = 2;   // STR Rt,[Rn,Rm]
constexpr uint32_t kDoubleword = 3;            // LDRD, STRD: 1 + N, N = 2
constexpr uint32_t kFpLoadStore = 2;           // VLDR, VSTR (single precision): 1 + N, N = 1
constexpr uint32_t kDivide = 7;                // SDIV/UDIV take 2-12 cycles by their operands
constexpr uint32_t kInstructionBarrier = 2;    // ISB: 1 + B, B at least a refill
constexpr uint32_t kSpecialReg = 2;            // MSR/MRS: 1 or 2
constexpr uint32_t kFpMultiplyAccumulate = 3;  // VMLA, VMLS, VNMLA, VNMLS, VFMA, VFMS, VFNMA, VFNMS
constexpr uint32_t kFpDivide = 14;             // VDIV, VSQRT
constexpr uint32_t kTableBranch = 2;           // TBB/TBH: 2 + P
// LDM, STM, PUSH, POP: 1 + N for N registers.
constexpr uint32_t multiple(uint32_t registers) { return 1 + registers; }
}  // namespace cycles

}  // namespace tm4c
