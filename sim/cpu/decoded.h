// One Thumb-2 instruction in the form the engine executes: the operation,
// its operand registers and constants, and its cycle cost, worked out once
// from the encoding and cached per halfword address.
#pragma once

#include <cstdint>

namespace tm4c {

enum class Op : uint8_t {
  NotDecoded,  // a cache slot not filled yet; never the result of decoding
  Undefined,   // UNDEFINSTR when executed
  // Data processing: result = rn OP operand2 (operand2 from `form`).
  And, Eor, Orr, Orn, Bic, Mov, Mvn, Tst, Teq, Add, Adc, Sub, Sbc, Rsb, Cmp, Cmn,
  Movw, Movt,
  // Multiply and divide.
  Mul, Mla, Mls, Smull, Umull, Smlal, Umlal, Umaal, Sdiv, Udiv,
  // Bit operations, extends, bit fields, saturation.
  Clz, Rbit, Rev, Rev16, Revsh, Extend, Bfi, Sbfx, Ubfx, Ssat, Usat, Ssat16, Usat16,
  // The DSP extension (dsp.h).
  Parallel, Qadd, Qsub, Qdadd, Qdsub, Sel, Usad8, Pkh,
  Smulxy, Smulwy, Smuad, Smusd, Smmul, Smmls, Smlalxy, Smlald, Smlsld,
  // Memory.
  Load, Store, Ldrd, Strd, Ldm, Stm, Ldrex, Strex, Clrex, TableBranch,
  // Branches.
  B, Bl, Bx, Blx, Cbz,
  // System.
  It, Nop, Isb, Wfi, Wfe, Sev, Svc, Bkpt, Mrs, Msr, Cps, Coprocessor,
};

// The second operand of data processing (`form`).
enum class Operand : uint8_t { Immediate, ShiftedByImmediate, ShiftedByRegister };

struct Decoded {
  // flags
  static constexpr uint8_t kSetFlags = 1 << 0;       // S: the flags are written
  static constexpr uint8_t kSetFlagsOutsideIt = 1 << 1;  // 16-bit forms: S only outside an IT block
  static constexpr uint8_t kImmCarry = 1 << 2;       // a rotated modified immediate: C is its bit 31
  static constexpr uint8_t kAlignPc = 1 << 3;        // ADR: Rn PC reads Align(PC + 4, 4) (a memory base always does)
  static constexpr uint8_t kBranchesAlways = 1 << 4;  // writes the PC whenever it executes
  // Memory addressing (`form` of Load, Store, Ldrd, Strd, Ldm, Stm).
  static constexpr uint8_t kIndex = 1 << 0;       // P: the offset applies before the access
  static constexpr uint8_t kAdd = 1 << 1;         // U
  static constexpr uint8_t kWriteBack = 1 << 2;   // W
  static constexpr uint8_t kRegisterOffset = 1 << 3;  // Rm shifted left by shiftAmount
  static constexpr uint8_t kUnprivileged = 1 << 4;    // LDRT, STRT...
  // `aux` of Load, Store, Ldrex, Strex: access size in bytes, and sign extension.
  static constexpr uint8_t kSizeMask = 7;
  static constexpr uint8_t kSigned = 1 << 3;

  Op op = Op::NotDecoded;
  uint8_t length = 2;  // bytes: 2 or 4
  uint8_t rd = 0, rn = 0, rm = 0, ra = 0;  // ra: accumulator, second destination, or shift register
  uint8_t aux = 0;     // the variant of op
  uint8_t form = 0;
  uint8_t shiftType = 0, shiftAmount = 0;
  uint8_t flags = 0;
  uint8_t cycles = 1;  // not counting a taken branch's refill or a neighbouring load's saving
  uint32_t imm = 0;    // constant, offset, branch displacement, or register list
};

}  // namespace tm4c
