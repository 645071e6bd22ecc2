// The 16-bit Thumb encodings (ARMv7-M A5.2).
#include "cpu/alu.h"
#include "cpu/cycle_table.h"
#include "cpu/decoder.h"

namespace tm4c {

namespace {

constexpr uint8_t kSp = 13, kLr = 14, kPc = 15;

uint8_t reg(uint32_t v, unsigned lo) { return static_cast<uint8_t>((v >> lo) & 7); }

Decoded make(Op op) {
  Decoded d;
  d.op = op;
  d.length = 2;
  return d;
}

// A data-processing instruction whose flags are set outside an IT block only.
Decoded dataProcessing(Op op, uint8_t rd, uint8_t rn, Operand form, bool setsFlagsOutsideIt = true) {
  Decoded d = make(op);
  d.rd = rd;
  d.rn = rn;
  d.form = static_cast<uint8_t>(form);
  if (setsFlagsOutsideIt) d.flags |= Decoded::kSetFlagsOutsideIt;
  return d;
}

Decoded immediateOperand(Op op, uint8_t rd, uint8_t rn, uint32_t imm, bool setsFlagsOutsideIt = true) {
  Decoded d = dataProcessing(op, rd, rn, Operand::Immediate, setsFlagsOutsideIt);
  d.imm = imm;
  return d;
}

Decoded registerOperand(Op op, uint8_t rd, uint8_t rn, uint8_t rm, alu::Shift type = alu::Shift::LSL,
                        uint8_t amount = 0, bool setsFlagsOutsideIt = true) {
  Decoded d = dataProcessing(op, rd, rn, Operand::ShiftedByImmediate, setsFlagsOutsideIt);
  d.rm = rm;
  d.shiftType = static_cast<uint8_t>(type);
  d.shiftAmount = amount;
  return d;
}

// Compares set the flags whether in an IT block or not.
Decoded compare(Decoded d) {
  d.flags = static_cast<uint8_t>((d.flags & ~Decoded::kSetFlagsOutsideIt) | Decoded::kSetFlags);
  return d;
}

Decoded memory(Op op, uint8_t rt, uint8_t rn, uint8_t size, bool isSigned = false) {
  Decoded d = make(op);
  d.rd = rt;
  d.rn = rn;
  d.aux = static_cast<uint8_t>(size | (isSigned ? Decoded::kSigned : 0));
  d.form = Decoded::kIndex | Decoded::kAdd;
  d.cycles = op == Op::Load ? cycles::kLoad : cycles::kStoreImmediateOffset;
  return d;
}

Decoded immediateOffset(Op op, uint8_t rt, uint8_t rn, uint32_t offset, uint8_t size) {
  Decoded d = memory(op, rt, rn, size);
  d.imm = offset;
  return d;
}

Decoded registerOffset(Op op, uint8_t rt, uint8_t rn, uint8_t rm, uint8_t size, bool isSigned = false) {
  Decoded d = memory(op, rt, rn, size, isSigned);
  d.rm = rm;
  d.form |= Decoded::kRegisterOffset;
  if (op == Op::Store) d.cycles = cycles::kStoreRegisterOffset;
  return d;
}

Decoded multiple(Op op, uint8_t rn, uint32_t list, bool writeBack, bool increment) {
  Decoded d = make(op);
  d.rn = rn;
  d.imm = list;
  d.form = static_cast<uint8_t>((writeBack ? Decoded::kWriteBack : 0) | (increment ? Decoded::kAdd : 0));
  d.cycles = static_cast<uint8_t>(cycles::multiple(static_cast<uint32_t>(__builtin_popcount(list))));
  if (op == Op::Ldm && (list & (1u << kPc))) d.flags |= Decoded::kBranchesAlways;
  if (list == 0) d.op = Op::Undefined;
  return d;
}

Decoded branch(Op op, uint32_t displacement, uint8_t cond = 0xE) {
  Decoded d = make(op);
  d.imm = displacement;
  d.aux = cond;
  if (cond == 0xE) d.flags |= Decoded::kBranchesAlways;
  return d;
}

// Shift (immediate), add, subtract, move and compare (A5.2.1).
Decoded shiftAddSubtractMoveCompare(uint16_t hw) {
  const uint8_t rd = reg(hw, 0), rn = reg(hw, 3);
  const uint8_t imm5 = static_cast<uint8_t>(bitField(hw, 10, 6));
  switch (bitField(hw, 13, 11)) {
    case 0: return registerOperand(Op::Mov, rd, 0, rn, alu::Shift::LSL, imm5);
    case 1: return registerOperand(Op::Mov, rd, 0, rn, alu::Shift::LSR, imm5 ? imm5 : 32);
    case 2: return registerOperand(Op::Mov, rd, 0, rn, alu::Shift::ASR, imm5 ? imm5 : 32);
    case 3: {
      const Op op = bitField(hw, 9, 9) ? Op::Sub : Op::Add;
      if (bitField(hw, 10, 10)) return immediateOperand(op, rd, rn, bitField(hw, 8, 6));
      return registerOperand(op, rd, rn, reg(hw, 6));
    }
    case 4: return immediateOperand(Op::Mov, reg(hw, 8), 0, bitField(hw, 7, 0));
    case 5: return compare(immediateOperand(Op::Cmp, 0, reg(hw, 8), bitField(hw, 7, 0)));
    case 6: return immediateOperand(Op::Add, reg(hw, 8), reg(hw, 8), bitField(hw, 7, 0));
    default: return immediateOperand(Op::Sub, reg(hw, 8), reg(hw, 8), bitField(hw, 7, 0));
  }
}

// Data processing on two low registers (A5.2.2).
Decoded dataProcessingRegister(uint16_t hw) {
  const uint8_t rdn = reg(hw, 0), rm = reg(hw, 3);
  auto shiftByRegister = [&](alu::Shift type) {
    Decoded d = dataProcessing(Op::Mov, rdn, 0, Operand::ShiftedByRegister);
    d.rm = rdn;
    d.ra = rm;
    d.shiftType = static_cast<uint8_t>(type);
    return d;
  };
  switch (bitField(hw, 9, 6)) {
    case 0x0: return registerOperand(Op::And, rdn, rdn, rm);
    case 0x1: return registerOperand(Op::Eor, rdn, rdn, rm);
    case 0x2: return shiftByRegister(alu::Shift::LSL);
    case 0x3: return shiftByRegister(alu::Shift::LSR);
    case 0x4: return shiftByRegister(alu::Shift::ASR);
    case 0x5: return registerOperand(Op::Adc, rdn, rdn, rm);
    case 0x6: return registerOperand(Op::Sbc, rdn, rdn, rm);
    case 0x7: return shiftByRegister(alu::Shift::ROR);
    case 0x8: return compare(registerOperand(Op::Tst, 0, rdn, rm));
    case 0x9: return immediateOperand(Op::Rsb, rdn, rm, 0);
    case 0xA: return compare(registerOperand(Op::Cmp, 0, rdn, rm));
    case 0xB: return compare(registerOperand(Op::Cmn, 0, rdn, rm));
    case 0xC: return registerOperand(Op::Orr, rdn, rdn, rm);
    case 0xD: {
      Decoded d = make(Op::Mul);
      d.rd = rdn;
      d.rn = rm;
      d.rm = rdn;
      d.flags = Decoded::kSetFlagsOutsideIt;
      return d;
    }
    case 0xE: return registerOperand(Op::Bic, rdn, rdn, rm);
    default: return registerOperand(Op::Mvn, rdn, 0, rm);
  }
}

// Special data processing and branch and exchange (A5.2.3).
Decoded specialDataAndBranch(uint16_t hw) {
  const uint8_t rdn = static_cast<uint8_t>(bitField(hw, 2, 0) | (bitField(hw, 7, 7) << 3));
  const uint8_t rm = static_cast<uint8_t>(bitField(hw, 6, 3));
  switch (bitField(hw, 9, 8)) {
    case 0: {
      Decoded d = registerOperand(Op::Add, rdn, rdn, rm, alu::Shift::LSL, 0, false);
      if (rdn == kPc) d.flags |= Decoded::kBranchesAlways;
      return d;
    }
    case 1: return compare(registerOperand(Op::Cmp, 0, rdn, rm, alu::Shift::LSL, 0, false));
    case 2: {
      Decoded d = registerOperand(Op::Mov, rdn, 0, rm, alu::Shift::LSL, 0, false);
      if (rdn == kPc) d.flags |= Decoded::kBranchesAlways;
      return d;
    }
    default: {
      Decoded d = make(bitField(hw, 7, 7) ? Op::Blx : Op::Bx);
      d.rm = rm;
      d.flags |= Decoded::kBranchesAlways;
      if (bitField(hw, 2, 0)) d.op = Op::Undefined;
      return d;
    }
  }
}

// Load/store single data item (A5.2.4).
Decoded loadStoreSingle(uint16_t hw) {
  const uint8_t rt = reg(hw, 0), rn = reg(hw, 3);
  const uint32_t imm5 = bitField(hw, 10, 6);
  switch (bitField(hw, 15, 12)) {
    case 0x5: {
      const uint8_t rm = reg(hw, 6);
      switch (bitField(hw, 11, 9)) {
        case 0: return registerOffset(Op::Store, rt, rn, rm, 4);
        case 1: return registerOffset(Op::Store, rt, rn, rm, 2);
        case 2: return registerOffset(Op::Store, rt, rn, rm, 1);
        case 3: return registerOffset(Op::Load, rt, rn, rm, 1, true);
        case 4: return registerOffset(Op::Load, rt, rn, rm, 4);
        case 5: return registerOffset(Op::Load, rt, rn, rm, 2);
        case 6: return registerOffset(Op::Load, rt, rn, rm, 1);
        default: return registerOffset(Op::Load, rt, rn, rm, 2, true);
      }
    }
    case 0x6: return immediateOffset(bitField(hw, 11, 11) ? Op::Load : Op::Store, rt, rn, imm5 * 4, 4);
    case 0x7: return immediateOffset(bitField(hw, 11, 11) ? Op::Load : Op::Store, rt, rn, imm5, 1);
    case 0x8: return immediateOffset(bitField(hw, 11, 11) ? Op::Load : Op::Store, rt, rn, imm5 * 2, 2);
    default:
      return immediateOffset(bitField(hw, 11, 11) ? Op::Load : Op::Store, reg(hw, 8), kSp, bitField(hw, 7, 0) * 4, 4);
  }
}

// Miscellaneous 16-bit instructions (A5.2.5).
Decoded miscellaneous(uint16_t hw) {
  const uint8_t rd = reg(hw, 0), rm = reg(hw, 3);
  auto extend = [&](uint8_t kind) {
    Decoded d = make(Op::Extend);
    d.rd = rd;
    d.rn = kPc;  // no addend
    d.rm = rm;
    d.aux = kind;
    return d;
  };
  auto reverse = [&](Op op) {
    Decoded d = make(op);
    d.rd = rd;
    d.rm = rm;
    return d;
  };
  const uint32_t op = bitField(hw, 11, 5);
  if ((op & 0x7C) == 0x00) return immediateOperand(Op::Add, kSp, kSp, bitField(hw, 6, 0) * 4, false);
  if ((op & 0x7C) == 0x04) return immediateOperand(Op::Sub, kSp, kSp, bitField(hw, 6, 0) * 4, false);
  if ((op & 0x28) == 0x08) {  // CBZ, CBNZ
    Decoded d = make(Op::Cbz);
    d.rn = reg(hw, 0);
    d.imm = (bitField(hw, 9, 9) << 6) | (bitField(hw, 7, 3) << 1);
    d.aux = static_cast<uint8_t>(bitField(hw, 11, 11));  // 1: CBNZ
    return d;
  }
  if ((op & 0x78) == 0x10) {
    static constexpr uint8_t kinds[] = {2, 0, 3, 1};  // SXTH, SXTB, UXTH, UXTB
    return extend(kinds[bitField(hw, 7, 6)]);
  }
  if ((op & 0x70) == 0x20) {  // PUSH: STMDB SP!
    const uint32_t list = bitField(hw, 7, 0) | (bitField(hw, 8, 8) << kLr);
    return multiple(Op::Stm, kSp, list, true, false);
  }
  if (op == 0x33) {  // CPSIE, CPSID
    Decoded d = make(Op::Cps);
    d.aux = static_cast<uint8_t>(bitField(hw, 4, 0));
    d.cycles = 1;
    return d;
  }
  if ((op & 0x78) == 0x50) {
    switch (bitField(hw, 7, 6)) {
      case 0: return reverse(Op::Rev);
      case 1: return reverse(Op::Rev16);
      case 3: return reverse(Op::Revsh);
      default: return make(Op::Undefined);
    }
  }
  if ((op & 0x70) == 0x60) {  // POP: LDMIA SP!
    const uint32_t list = bitField(hw, 7, 0) | (bitField(hw, 8, 8) << kPc);
    return multiple(Op::Ldm, kSp, list, true, true);
  }
  if ((op & 0x78) == 0x70) {
    Decoded d = make(Op::Bkpt);
    d.imm = bitField(hw, 7, 0);
    return d;
  }
  if ((op & 0x78) == 0x78) {
    if (bitField(hw, 3, 0)) {
      Decoded d = make(Op::It);
      d.imm = bitField(hw, 7, 0);
      return d;
    }
    switch (bitField(hw, 7, 4)) {
      case 0: case 1: return make(Op::Nop);  // NOP, YIELD
      case 2: return make(Op::Wfe);
      case 3: return make(Op::Wfi);
      case 4: return make(Op::Sev);
      default: return make(Op::Nop);  // unallocated hints execute as NOP
    }
  }
  return make(Op::Undefined);
}

}  // namespace

Decoded decodeThumb16(uint16_t hw) {
  switch (hw >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3:
      return shiftAddSubtractMoveCompare(hw);
    case 0x4:
      if (bitField(hw, 11, 10) == 0) return dataProcessingRegister(hw);
      if (bitField(hw, 11, 10) == 1) return specialDataAndBranch(hw);
      return immediateOffset(Op::Load, reg(hw, 8), kPc, bitField(hw, 7, 0) * 4, 4);  // LDR literal
    case 0x5: case 0x6: case 0x7: case 0x8: case 0x9:
      return loadStoreSingle(hw);
    case 0xA: {  // ADR, ADD Rd, SP, #imm
      const bool fromSp = bitField(hw, 11, 11);
      Decoded d = immediateOperand(Op::Add, reg(hw, 8), fromSp ? kSp : kPc, bitField(hw, 7, 0) * 4, false);
      if (!fromSp) d.flags |= Decoded::kAlignPc;
      return d;
    }
    case 0xB:
      return miscellaneous(hw);
    case 0xC: {  // STM, LDM (writeback unless an LDM lists its base)
      const uint8_t rn = reg(hw, 8);
      const uint32_t list = bitField(hw, 7, 0);
      if (bitField(hw, 11, 11)) return multiple(Op::Ldm, rn, list, !(list & (1u << rn)), true);
      return multiple(Op::Stm, rn, list, true, true);
    }
    case 0xD: {
      const uint8_t cond = static_cast<uint8_t>(bitField(hw, 11, 8));
      if (cond == 0xE) {
        Decoded d = make(Op::Undefined);  // UDF
        d.imm = bitField(hw, 7, 0);
        return d;
      }
      if (cond == 0xF) {
        Decoded d = make(Op::Svc);
        d.imm = bitField(hw, 7, 0);
        return d;
      }
      return branch(Op::B, static_cast<uint32_t>(alu::signExtend(bitField(hw, 7, 0) << 1, 9)), cond);
    }
    default:  // 0xE: B, unconditional
      return branch(Op::B, static_cast<uint32_t>(alu::signExtend(bitField(hw, 10, 0) << 1, 12)));
  }
}

}  // namespace tm4c
