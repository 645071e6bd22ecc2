// The 32-bit Thumb-2 encodings (ARMv7-M A5.3), hw1 the first halfword.
#include "cpu/alu.h"
#include "cpu/cycle_table.h"
#include "cpu/decoder.h"

namespace tm4c {

namespace {

constexpr uint8_t kSp = 13, kPc = 15;

uint8_t reg(uint32_t v, unsigned lo) { return static_cast<uint8_t>((v >> lo) & 15); }

Decoded make(Op op) {
  Decoded d;
  d.op = op;
  d.length = 4;
  return d;
}

Decoded undefined() { return make(Op::Undefined); }

// Rd, Rn, Rm in their usual places: Rn hw1[3:0], Rd hw2[11:8], Rm hw2[3:0].
Decoded threeRegisters(Op op, uint16_t hw1, uint16_t hw2) {
  Decoded d = make(op);
  d.rn = reg(hw1, 0);
  d.rd = reg(hw2, 8);
  d.rm = reg(hw2, 0);
  return d;
}

// The data-processing operation of bits hw1[8:5], with Rd or Rn 15 naming
// the compare and move forms; Op::Undefined for the unallocated ones.
Op dataProcessingOp(uint32_t op, uint8_t rd, uint8_t rn, bool s) {
  switch (op) {
    case 0x0: return rd == kPc && s ? Op::Tst : Op::And;
    case 0x1: return Op::Bic;
    case 0x2: return rn == kPc ? Op::Mov : Op::Orr;
    case 0x3: return rn == kPc ? Op::Mvn : Op::Orn;
    case 0x4: return rd == kPc && s ? Op::Teq : Op::Eor;
    case 0x8: return rd == kPc && s ? Op::Cmn : Op::Add;
    case 0xA: return Op::Adc;
    case 0xB: return Op::Sbc;
    case 0xD: return rd == kPc && s ? Op::Cmp : Op::Sub;
    case 0xE: return Op::Rsb;
    default: return Op::Undefined;
  }
}

// Data processing (modified immediate) (A5.3.1).
Decoded modifiedImmediate(uint16_t hw1, uint16_t hw2) {
  const bool s = bitField(hw1, 4, 4);
  const uint8_t rd = reg(hw2, 8), rn = reg(hw1, 0);
  const alu::ModifiedImmediate imm =
      alu::thumbExpandImm((bitField(hw1, 10, 10) << 11) | (bitField(hw2, 14, 12) << 8) | bitField(hw2, 7, 0));
  Decoded d = make(dataProcessingOp(bitField(hw1, 8, 5), rd, rn, s));
  if (!imm.valid) d.op = Op::Undefined;
  d.rd = rd;
  d.rn = rn;
  d.imm = imm.value;
  d.form = static_cast<uint8_t>(Operand::Immediate);
  if (s) d.flags |= Decoded::kSetFlags;
  if (imm.carryFromRotation) d.flags |= Decoded::kImmCarry;
  return d;
}

// Data processing (shifted register) (A5.3.11).
Decoded shiftedRegister(uint16_t hw1, uint16_t hw2) {
  const bool s = bitField(hw1, 4, 4);
  const uint8_t rd = reg(hw2, 8), rn = reg(hw1, 0);
  const uint32_t amount = (bitField(hw2, 14, 12) << 2) | bitField(hw2, 7, 6);
  const uint32_t type = bitField(hw2, 5, 4);
  if (bitField(hw1, 8, 5) == 0x6) {  // PKHBT, PKHTB
    Decoded d = threeRegisters(Op::Pkh, hw1, hw2);
    d.shiftType = static_cast<uint8_t>(type == 2 ? alu::Shift::ASR : alu::Shift::LSL);
    d.shiftAmount = static_cast<uint8_t>(type == 2 && amount == 0 ? 32 : amount);
    d.aux = static_cast<uint8_t>(bitField(hw2, 5, 5));  // 1: PKHTB
    if (s || (type & 1)) d.op = Op::Undefined;
    return d;
  }
  Decoded d = threeRegisters(dataProcessingOp(bitField(hw1, 8, 5), rd, rn, s), hw1, hw2);
  d.form = static_cast<uint8_t>(Operand::ShiftedByImmediate);
  if (s) d.flags |= Decoded::kSetFlags;
  // DecodeImmShift: LSR and ASR by 0 mean 32, ROR by 0 means RRX.
  alu::Shift shift = static_cast<alu::Shift>(type);
  uint32_t n = amount;
  if ((shift == alu::Shift::LSR || shift == alu::Shift::ASR) && n == 0) n = 32;
  if (shift == alu::Shift::ROR && n == 0) shift = alu::Shift::RRX, n = 1;
  d.shiftType = static_cast<uint8_t>(shift);
  d.shiftAmount = static_cast<uint8_t>(n);
  return d;
}

// Data processing (plain binary immediate) (A5.3.3).
Decoded plainImmediate(uint16_t hw1, uint16_t hw2) {
  const uint8_t rd = reg(hw2, 8), rn = reg(hw1, 0);
  const uint32_t imm12 = (bitField(hw1, 10, 10) << 11) | (bitField(hw2, 14, 12) << 8) | bitField(hw2, 7, 0);
  const uint32_t imm16 = (bitField(hw1, 3, 0) << 12) | imm12;
  const uint32_t lsb = (bitField(hw2, 14, 12) << 2) | bitField(hw2, 7, 6);
  const uint32_t field = bitField(hw2, 4, 0);
  Decoded d = make(Op::Undefined);
  d.rd = rd;
  d.rn = rn;
  switch (bitField(hw1, 8, 4)) {
    case 0x00: case 0x0A:  // ADDW, SUBW; ADR from the PC
      d.op = bitField(hw1, 8, 4) ? Op::Sub : Op::Add;
      d.imm = imm12;
      d.form = static_cast<uint8_t>(Operand::Immediate);
      if (rn == kPc) d.flags |= Decoded::kAlignPc;
      return d;
    case 0x04: case 0x0C:
      d.op = bitField(hw1, 8, 4) == 0x04 ? Op::Movw : Op::Movt;
      d.imm = imm16;
      return d;
    case 0x10: case 0x12: case 0x18: case 0x1A: {  // SSAT, SSAT16, USAT, USAT16
      const bool isSigned = bitField(hw1, 8, 4) < 0x18;
      const bool halves = bitField(hw1, 5, 5) && lsb == 0;
      if (halves) {
        d.op = isSigned ? Op::Ssat16 : Op::Usat16;
        d.imm = bitField(hw2, 3, 0) + (isSigned ? 1 : 0);
        if (bitField(hw2, 5, 4)) d.op = Op::Undefined;
        return d;
      }
      d.op = isSigned ? Op::Ssat : Op::Usat;
      d.imm = field + (isSigned ? 1 : 0);
      d.shiftType = static_cast<uint8_t>(bitField(hw1, 5, 5) ? alu::Shift::ASR : alu::Shift::LSL);
      d.shiftAmount = static_cast<uint8_t>(lsb);
      if (bitField(hw2, 5, 5)) d.op = Op::Undefined;
      return d;
    }
    case 0x14: case 0x1C:  // SBFX, UBFX: lsb, width - 1
      d.op = bitField(hw1, 8, 4) == 0x14 ? Op::Sbfx : Op::Ubfx;
      d.shiftAmount = static_cast<uint8_t>(lsb);
      d.imm = field + 1;
      if (lsb + field > 31 || bitField(hw2, 5, 5)) d.op = Op::Undefined;
      return d;
    case 0x16:  // BFI, BFC (Rn 15): lsb, msb
      d.op = Op::Bfi;
      d.shiftAmount = static_cast<uint8_t>(lsb);
      d.imm = field;
      if (field < lsb || bitField(hw2, 5, 5)) d.op = Op::Undefined;
      return d;
    default:
      return d;
  }
}

// Branches and miscellaneous control (A5.3.4).
Decoded branchesAndControl(uint16_t hw1, uint16_t hw2) {
  const uint32_t op = bitField(hw1, 10, 4), op1 = bitField(hw2, 14, 12);
  const uint32_t s = bitField(hw1, 10, 10), j1 = bitField(hw2, 13, 13), j2 = bitField(hw2, 11, 11);
  if (op1 & 1) {  // B (T4), BL: I1 = NOT(J1 EOR S), I2 = NOT(J2 EOR S)
    const uint32_t i1 = !(j1 ^ s), i2 = !(j2 ^ s);
    const uint32_t offset = (s << 24) | (i1 << 23) | (i2 << 22) | (bitField(hw1, 9, 0) << 12) | (bitField(hw2, 10, 0) << 1);
    Decoded d = make(op1 & 4 ? Op::Bl : Op::B);
    d.imm = static_cast<uint32_t>(alu::signExtend(offset, 25));
    d.aux = 0xE;
    d.flags |= Decoded::kBranchesAlways;
    return d;
  }
  if (op1 & 4) return undefined();  // BLX immediate: ARM state, absent
  if ((op & 0x38) != 0x38) {  // B<c> (T3)
    const uint32_t offset = (s << 20) | (j2 << 19) | (j1 << 18) | (bitField(hw1, 5, 0) << 12) | (bitField(hw2, 10, 0) << 1);
    Decoded d = make(Op::B);
    d.imm = static_cast<uint32_t>(alu::signExtend(offset, 21));
    d.aux = static_cast<uint8_t>(bitField(hw1, 9, 6));
    return d;
  }
  if (op1 == 2) {
    if (op == 0x7F) {  // UDF (T2)
      Decoded d = undefined();
      d.imm = (bitField(hw1, 3, 0) << 12) | bitField(hw2, 11, 0);
      return d;
    }
    return undefined();
  }
  Decoded d = make(Op::Undefined);
  switch (op) {
    case 0x38: case 0x39:  // MSR: mask hw2[11:10], SYSm hw2[7:0]
      d.op = Op::Msr;
      d.rn = reg(hw1, 0);
      d.aux = static_cast<uint8_t>(bitField(hw2, 7, 0));
      d.imm = bitField(hw2, 11, 10);
      d.cycles = cycles::kSpecialReg;
      return d;
    case 0x3A:  // hints
      if (bitField(hw2, 10, 8)) return undefined();  // CPS.W and change-mode forms: A and R profiles
      switch (bitField(hw2, 7, 0)) {
        case 2: d.op = Op::Wfe; return d;
        case 3: d.op = Op::Wfi; return d;
        case 4: d.op = Op::Sev; return d;
        default: d.op = Op::Nop; return d;  // NOP, YIELD, DBG, unallocated hints
      }
    case 0x3B:  // CLREX, DSB, DMB, ISB
      switch (bitField(hw2, 7, 4)) {
        case 2: d.op = Op::Clrex; return d;
        case 4: case 5: d.op = Op::Nop; return d;
        case 6: d.op = Op::Isb; d.cycles = cycles::kInstructionBarrier; return d;
        default: return undefined();
      }
    case 0x3E: case 0x3F:  // MRS
      d.op = Op::Mrs;
      d.rd = reg(hw2, 8);
      d.aux = static_cast<uint8_t>(bitField(hw2, 7, 0));
      d.cycles = cycles::kSpecialReg;
      return d;
    default:
      return undefined();
  }
}

Decoded multipleTransfer(Op op, uint8_t rn, uint32_t list, bool writeBack, bool increment) {
  Decoded d = make(op);
  d.rn = rn;
  d.imm = list;
  d.form = static_cast<uint8_t>((writeBack ? Decoded::kWriteBack : 0) | (increment ? Decoded::kAdd : 0));
  d.cycles = static_cast<uint8_t>(cycles::multiple(static_cast<uint32_t>(__builtin_popcount(list))));
  if (op == Op::Ldm && (list & (1u << kPc))) d.flags |= Decoded::kBranchesAlways;
  // SP is never in the list, nor PC in a store's; an LDM lists at most one of PC and LR.
  const bool badList = (list & (1u << kSp)) || __builtin_popcount(list) < 2 ||
                       (op == Op::Stm && (list & (1u << kPc))) || (op == Op::Ldm && (list & 0xC000) == 0xC000);
  if (badList) d.op = Op::Undefined;
  return d;
}

// Load/store multiple (A5.3.5), dual, exclusive and table branch (A5.3.6).
Decoded loadStoreMultipleOrDual(uint16_t hw1, uint16_t hw2) {
  const uint8_t rn = reg(hw1, 0), rt = reg(hw2, 12), rt2 = reg(hw2, 8);
  const bool load = bitField(hw1, 4, 4);
  if (!bitField(hw1, 6, 6)) {
    const uint32_t op = bitField(hw1, 8, 7);
    if (op != 1 && op != 2) return undefined();  // SRS, RFE
    return multipleTransfer(load ? Op::Ldm : Op::Stm, rn, hw2, bitField(hw1, 5, 5), op == 1);
  }
  const uint32_t op1 = bitField(hw1, 8, 7), op2 = bitField(hw1, 5, 4), op3 = bitField(hw2, 7, 4);
  if (op1 == 0 && op2 < 2) {  // STREX, LDREX
    Decoded d = make(load ? Op::Ldrex : Op::Strex);
    d.rd = load ? rt : rt2;  // STREX: Rd the status, ra the value
    d.ra = rt;
    d.rn = rn;
    d.imm = bitField(hw2, 7, 0) * 4;
    d.aux = 4;
    d.cycles = cycles::kLoad;
    return d;
  }
  if (op1 == 1 && op2 < 2) {
    if (load && (op3 == 0 || op3 == 1)) {  // TBB, TBH
      Decoded d = make(Op::TableBranch);
      d.rn = rn;
      d.rm = reg(hw2, 0);
      d.aux = static_cast<uint8_t>(op3 + 1);  // bytes per entry
      d.cycles = cycles::kTableBranch;
      d.flags |= Decoded::kBranchesAlways;
      return d;
    }
    if (op3 != 4 && op3 != 5) return undefined();
    Decoded d = make(load ? Op::Ldrex : Op::Strex);  // LDREXB/H, STREXB/H
    d.rd = load ? rt : reg(hw2, 0);
    d.ra = rt;
    d.rn = rn;
    d.aux = static_cast<uint8_t>(op3 == 4 ? 1 : 2);
    d.cycles = cycles::kLoad;
    return d;
  }
  // LDRD, STRD: P U - W
  Decoded d = make(load ? Op::Ldrd : Op::Strd);
  d.rd = rt;
  d.ra = rt2;
  d.rn = rn;
  d.imm = bitField(hw2, 7, 0) * 4;
  d.form = static_cast<uint8_t>((bitField(hw1, 8, 8) ? Decoded::kIndex : 0) | (bitField(hw1, 7, 7) ? Decoded::kAdd : 0) |
                                (bitField(hw1, 5, 5) ? Decoded::kWriteBack : 0));
  d.cycles = cycles::kDoubleword;
  return d;
}

// Load and store single data items, memory hints (A5.3.7 - A5.3.10).
Decoded loadStoreSingle(uint16_t hw1, uint16_t hw2) {
  const bool load = bitField(hw1, 4, 4);
  const uint32_t sizeBits = bitField(hw1, 6, 5);
  const bool isSigned = bitField(hw1, 8, 8);
  const uint8_t rn = reg(hw1, 0), rt = reg(hw2, 12);
  if (sizeBits == 3 || (isSigned && (!load || sizeBits == 2))) return undefined();
  const uint8_t size = static_cast<uint8_t>(1u << sizeBits);
  Decoded d = make(load ? Op::Load : Op::Store);
  d.rd = rt;
  d.rn = rn;
  d.aux = static_cast<uint8_t>(size | (isSigned ? Decoded::kSigned : 0));
  d.cycles = load ? cycles::kLoad : cycles::kStoreImmediateOffset;
  if (rn == kPc) {  // literal: U in hw1[7]
    if (!load) return undefined();
    d.imm = bitField(hw2, 11, 0);
    d.form = static_cast<uint8_t>(Decoded::kIndex | (bitField(hw1, 7, 7) ? Decoded::kAdd : 0));
  } else if (bitField(hw1, 7, 7)) {  // imm12
    d.imm = bitField(hw2, 11, 0);
    d.form = Decoded::kIndex | Decoded::kAdd;
  } else if (bitField(hw2, 11, 6) == 0) {  // register, LSL #imm2
    d.rm = reg(hw2, 0);
    d.shiftAmount = static_cast<uint8_t>(bitField(hw2, 5, 4));
    d.form = Decoded::kIndex | Decoded::kAdd | Decoded::kRegisterOffset;
    if (!load) d.cycles = cycles::kStoreRegisterOffset;
  } else if (bitField(hw2, 11, 11)) {  // imm8: 1 P U W
    const bool p = bitField(hw2, 10, 10), u = bitField(hw2, 9, 9), w = bitField(hw2, 8, 8);
    if (!p && !w) return undefined();
    d.imm = bitField(hw2, 7, 0);
    d.form = static_cast<uint8_t>((p ? Decoded::kIndex : 0) | (u ? Decoded::kAdd : 0) | (w ? Decoded::kWriteBack : 0));
    if (p && u && !w) d.form |= Decoded::kUnprivileged;
  } else {
    return undefined();
  }
  // Byte and halfword loads to PC are the memory hints PLD, PLI.
  if (load && rt == kPc && size < 4) {
    Decoded hint = make(Op::Nop);
    return hint;
  }
  if (load && rt == kPc) d.flags |= Decoded::kBranchesAlways;
  return d;
}

// Data processing (register) (A5.3.12): shifts by register, extends,
// parallel arithmetic, miscellaneous.
Decoded dataProcessingRegister(uint16_t hw1, uint16_t hw2) {
  const uint32_t op1 = bitField(hw1, 7, 4), op2 = bitField(hw2, 7, 4);
  if (bitField(hw2, 15, 12) != 0xF) return undefined();
  if (op2 == 0 && op1 < 8) {  // LSL, LSR, ASR, ROR (register): MOV Rd, Rn, <shift> Rm
    Decoded d = make(Op::Mov);
    d.rd = reg(hw2, 8);
    d.rm = reg(hw1, 0);
    d.ra = reg(hw2, 0);
    d.shiftType = static_cast<uint8_t>(bitField(hw1, 6, 5));
    d.form = static_cast<uint8_t>(Operand::ShiftedByRegister);
    if (bitField(hw1, 4, 4)) d.flags |= Decoded::kSetFlags;
    return d;
  }
  if (op1 < 6 && (op2 & 8)) {  // SXTAH ... UXTAB; Rn 15 the plain extends
    static constexpr uint8_t kinds[] = {2, 3, 4, 5, 0, 1};  // by op1: SXTAH UXTAH SXTAB16 UXTAB16 SXTAB UXTAB
    Decoded d = threeRegisters(Op::Extend, hw1, hw2);
    d.aux = kinds[op1];
    d.shiftAmount = static_cast<uint8_t>(bitField(hw2, 5, 4) * 8);
    if (bitField(hw2, 6, 6)) d.op = Op::Undefined;
    return d;
  }
  if ((op1 & 8) && op2 < 8) {  // parallel addition and subtraction
    Decoded d = threeRegisters(Op::Parallel, hw1, hw2);
    d.aux = static_cast<uint8_t>(bitField(hw1, 6, 4) | (op2 << 3));
    if ((op2 & 3) == 3 || bitField(hw1, 6, 4) == 3 || bitField(hw1, 6, 4) == 7) d.op = Op::Undefined;
    return d;
  }
  if ((op1 & 0xC) == 8 && (op2 & 0xC) == 8) {  // miscellaneous operations
    Decoded d = threeRegisters(Op::Undefined, hw1, hw2);
    static constexpr Op ops[4][4] = {{Op::Qadd, Op::Qdadd, Op::Qsub, Op::Qdsub},
                                     {Op::Rev, Op::Rev16, Op::Rbit, Op::Revsh},
                                     {Op::Sel, Op::Undefined, Op::Undefined, Op::Undefined},
                                     {Op::Clz, Op::Undefined, Op::Undefined, Op::Undefined}};
    d.op = ops[op1 & 3][op2 & 3];
    return d;
  }
  return undefined();
}

// Multiply, multiply accumulate, absolute difference (A5.3.16).
Decoded multiply(uint16_t hw1, uint16_t hw2) {
  const uint32_t op1 = bitField(hw1, 6, 4), op2 = bitField(hw2, 5, 4);
  Decoded d = threeRegisters(Op::Undefined, hw1, hw2);
  d.ra = reg(hw2, 12);
  d.aux = static_cast<uint8_t>(op2);  // N:M, or X, or R
  if (op1 != 1 && (op2 & 2)) return undefined();
  if (bitField(hw2, 7, 6)) return undefined();
  switch (op1) {
    case 0: d.op = op2 == 0 ? (d.ra == kPc ? Op::Mul : Op::Mla) : Op::Mls; break;
    case 1: d.op = Op::Smulxy; break;
    case 2: d.op = Op::Smuad; break;
    case 3: d.op = Op::Smulwy; break;
    case 4: d.op = Op::Smusd; break;
    case 5: d.op = Op::Smmul; break;
    case 6: d.op = Op::Smmls; break;
    default: d.op = op2 == 0 ? Op::Usad8 : Op::Undefined; break;
  }
  if (d.op == Op::Mls && op2 != 1) d.op = Op::Undefined;
  return d;
}

// Long multiply, long multiply accumulate, divide (A5.3.17).
Decoded longMultiply(uint16_t hw1, uint16_t hw2) {
  const uint32_t op1 = bitField(hw1, 6, 4), op2 = bitField(hw2, 7, 4);
  Decoded d = make(Op::Undefined);
  d.rn = reg(hw1, 0);
  d.rm = reg(hw2, 0);
  d.ra = reg(hw2, 12);  // RdLo
  d.rd = reg(hw2, 8);   // RdHi (Rd of a divide)
  d.aux = static_cast<uint8_t>(op2 & 3);
  switch (op1) {
    case 0: if (op2 == 0) d.op = Op::Smull; break;
    case 1: if (op2 == 0xF) d.op = Op::Sdiv, d.cycles = cycles::kDivide; break;
    case 2: if (op2 == 0) d.op = Op::Umull; break;
    case 3: if (op2 == 0xF) d.op = Op::Udiv, d.cycles = cycles::kDivide; break;
    case 4:
      if (op2 == 0) d.op = Op::Smlal;
      else if ((op2 & 0xC) == 8) d.op = Op::Smlalxy;
      else if ((op2 & 0xE) == 0xC) d.op = Op::Smlald;
      break;
    case 5: if ((op2 & 0xE) == 0xC) d.op = Op::Smlsld; break;
    case 6:
      if (op2 == 0) d.op = Op::Umlal;
      else if (op2 == 6) d.op = Op::Umaal;
      break;
    default: break;
  }
  if ((d.op == Op::Sdiv || d.op == Op::Udiv) && d.ra != kPc) d.op = Op::Undefined;
  return d;
}

// Coprocessor instructions: the FPU's (CP10, CP11) go to it; the M4 has no other.
Decoded coprocessor(uint16_t hw1, uint16_t hw2) {
  Decoded d = make(Op::Coprocessor);
  d.imm = (static_cast<uint32_t>(hw1) << 16) | hw2;
  d.aux = static_cast<uint8_t>(bitField(hw2, 11, 8));  // coprocessor number
  return d;
}

}  // namespace

Decoded decodeThumb32(uint16_t hw1, uint16_t hw2) {
  switch (bitField(hw1, 12, 11)) {
    case 1:
      if (bitField(hw1, 10, 9) == 0) return loadStoreMultipleOrDual(hw1, hw2);
      if (bitField(hw1, 10, 9) == 1) return shiftedRegister(hw1, hw2);
      return coprocessor(hw1, hw2);
    case 2:
      if (bitField(hw2, 15, 15)) return branchesAndControl(hw1, hw2);
      return bitField(hw1, 9, 9) ? plainImmediate(hw1, hw2) : modifiedImmediate(hw1, hw2);
    default:
      if (bitField(hw1, 10, 10)) return coprocessor(hw1, hw2);
      if (bitField(hw1, 9, 9) == 0) return loadStoreSingle(hw1, hw2);
      switch (bitField(hw1, 8, 7)) {
        case 0: case 1: return dataProcessingRegister(hw1, hw2);
        case 2: return multiply(hw1, hw2);
        default: return longMultiply(hw1, hw2);
      }
  }
}

}  // namespace tm4c
