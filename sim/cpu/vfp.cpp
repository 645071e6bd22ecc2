// The FPv4-SP instructions (coprocessors 10 and 11) of the Cortex-M4F:
// decoded from one table of encodings, each with its handler and its cost
// from the Cortex-M4 TRM's FPU instruction table. The arithmetic is in
// vfp_arith.cpp.
//
// Only the single-precision register file exists: data-processing
// encodings with sz = 1 (coprocessor 11) are undefined, while the loads,
// stores and moves name D0-D15 as pairs of single registers.
#include "vfp.h"

#include "vfp_arith.h"

namespace tm4c::vfp {

namespace {

// Cycles from the Cortex-M4 TRM, table "FPU instruction set". Loads and
// stores of several registers take 1 + N, N the number of words moved.
constexpr unsigned kCyclesSimple = 1;        // VABS, VADD, VSUB, VMUL, VNMUL, VNEG, VCMP, VCVT, VMOV, VMRS, VMSR
constexpr unsigned kCyclesMulAccumulate = 3; // VMLA, VMLS, VNMLA, VNMLS and the fused VFMA, VFMS, VFNMA, VFNMS
constexpr unsigned kCyclesDivide = 14;       // VDIV, VSQRT
constexpr unsigned kCyclesTwoCore = 2;       // VMOV of two core registers
constexpr unsigned kCyclesLoadBase = 1;      // VLDR, VSTR, VLDM, VSTM, VPUSH, VPOP: 1 + N

constexpr unsigned kPc = 15;
constexpr unsigned kDoubleRegisters = 16;  // D0-D15 over S0-S31; D16-D31 are undefined
constexpr uint32_t kNzcvMask = 0xF0000000u;
constexpr uint32_t kSignBit = 0x80000000u;

uint32_t field(uint32_t insn, unsigned hi, unsigned lo) { return (insn >> lo) & ((1u << (hi - lo + 1)) - 1); }
bool bit(uint32_t insn, unsigned n) { return (insn >> n) & 1; }

// One instruction in execution.
struct Op {
  uint32_t insn;
  uint32_t pc;
  FpRegs& fp;
  Host& host;
  unsigned cycles;

  // Single registers Vd:D, Vn:N, Vm:M; double registers D:Vd, N:Vn, M:Vm.
  unsigned sd() const { return field(insn, 15, 12) << 1 | bit(insn, 22); }
  unsigned sn() const { return field(insn, 19, 16) << 1 | bit(insn, 7); }
  unsigned sm() const { return field(insn, 3, 0) << 1 | bit(insn, 5); }
  unsigned dd() const { return bit(insn, 22) << 4 | field(insn, 15, 12); }
  unsigned dn() const { return bit(insn, 7) << 4 | field(insn, 19, 16); }
  unsigned dm() const { return bit(insn, 5) << 4 | field(insn, 3, 0); }
  unsigned rt() const { return field(insn, 15, 12); }
  unsigned rn() const { return field(insn, 19, 16); }
  uint32_t& s(unsigned n) { return fp.s[n]; }
};

using Handler = Result (*)(Op&);

// ---- Data processing ------------------------------------------------------

template <uint32_t (*F)(uint32_t, uint32_t, uint32_t&)>
Result binary(Op& op) {
  op.s(op.sd()) = F(op.s(op.sn()), op.s(op.sm()), op.fp.fpscr);
  return Result::Done;
}

Result vnmul(Op& op) {
  op.s(op.sd()) = mul(op.s(op.sn()), op.s(op.sm()), op.fp.fpscr) ^ kSignBit;
  return Result::Done;
}

// d = (negateD ? -d : d) + (negateProduct ? -(n*m) : n*m), rounded twice.
template <bool negateD, bool negateProduct>
Result mulAccumulate(Op& op) {
  const uint32_t product = mul(op.s(op.sn()), op.s(op.sm()), op.fp.fpscr) ^ (negateProduct ? kSignBit : 0);
  const uint32_t d = op.s(op.sd()) ^ (negateD ? kSignBit : 0);
  op.s(op.sd()) = add(d, product, op.fp.fpscr);
  return Result::Done;
}

// d = (negateD ? -d : d) + (negateN ? -n : n) * m, rounded once.
template <bool negateD, bool negateN>
Result fused(Op& op) {
  const uint32_t d = op.s(op.sd()) ^ (negateD ? kSignBit : 0);
  const uint32_t n = op.s(op.sn()) ^ (negateN ? kSignBit : 0);
  op.s(op.sd()) = mulAdd(d, n, op.s(op.sm()), op.fp.fpscr);
  return Result::Done;
}

Result vsqrt(Op& op) {
  op.s(op.sd()) = sqrt(op.s(op.sm()), op.fp.fpscr);
  return Result::Done;
}

// VABS, VNEG and VMOV change the bits only: no NaN is quietened and no
// denormal flushed.
Result vabs(Op& op) {
  op.s(op.sd()) = op.s(op.sm()) & ~kSignBit;
  return Result::Done;
}

Result vneg(Op& op) {
  op.s(op.sd()) = op.s(op.sm()) ^ kSignBit;
  return Result::Done;
}

Result vmovRegister(Op& op) {
  op.s(op.sd()) = op.s(op.sm());
  return Result::Done;
}

// VFPExpandImm: sign, NOT(b6), b6 five times, b5:b4, then b3:b0 and zeros.
Result vmovImmediate(Op& op) {
  const uint32_t imm8 = field(op.insn, 19, 16) << 4 | field(op.insn, 3, 0);
  const uint32_t b6 = bit(imm8, 6);
  const uint32_t exponent = (b6 ? 0x7Cu : 0x80u) | field(imm8, 5, 4);
  op.s(op.sd()) = bit(imm8, 7) << 31 | exponent << 23 | field(imm8, 3, 0) << 19;
  return Result::Done;
}

// VCMP and VCMPE (E, bit 7: a quiet NaN is invalid too), with a register
// or with +0.
template <bool withZero>
Result vcmp(Op& op) {
  const uint32_t flags = compare(op.s(op.sd()), withZero ? 0 : op.s(op.sm()), bit(op.insn, 7), op.fp.fpscr);
  op.fp.fpscr = (op.fp.fpscr & ~kNzcvMask) | flags;
  return Result::Done;
}

// VCVTB, VCVTT: T (bit 7) picks the top half of the register.
Result vcvtFromHalf(Op& op) {
  const uint32_t m = op.s(op.sm());
  const uint16_t half = static_cast<uint16_t>(bit(op.insn, 7) ? m >> 16 : m);
  op.s(op.sd()) = halfToSingle(half, op.fp.fpscr);
  return Result::Done;
}

Result vcvtToHalf(Op& op) {
  const uint32_t half = singleToHalf(op.s(op.sm()), op.fp.fpscr);
  uint32_t& d = op.s(op.sd());
  d = bit(op.insn, 7) ? (d & 0x0000FFFFu) | half << 16 : (d & 0xFFFF0000u) | half;
  return Result::Done;
}

// VCVT.F32.<S32|U32>: op (bit 7) set for signed.
Result vcvtFromInt(Op& op) {
  op.s(op.sd()) = fromFixed(op.s(op.sm()), 32, 0, !bit(op.insn, 7), op.fp.fpscr);
  return Result::Done;
}

// VCVT{R}.<S32|U32>.F32: bit 16 set for signed; op (bit 7) set rounds
// toward zero, clear (VCVTR) rounds as FPSCR says.
Result vcvtToInt(Op& op) {
  op.s(op.sd()) = toFixed(op.s(op.sm()), 32, 0, !bit(op.insn, 16), bit(op.insn, 7), op.fp.fpscr);
  return Result::Done;
}

// VCVT between float and fixed point in place: U (bit 16), sx (bit 7: 32-
// bit), imm4:i the size minus the fraction bits. To fixed point always
// rounds toward zero.
template <bool toFixedPoint>
Result vcvtFixed(Op& op) {
  const unsigned size = bit(op.insn, 7) ? 32 : 16;
  const unsigned imm5 = field(op.insn, 3, 0) << 1 | bit(op.insn, 5);
  if (imm5 > size) return Result::Undefined;  // a negative number of fraction bits
  const unsigned fractionBits = size - imm5;
  const bool isUnsigned = bit(op.insn, 16);
  uint32_t& d = op.s(op.sd());
  d = toFixedPoint ? toFixed(d, size, fractionBits, isUnsigned, true, op.fp.fpscr)
                   : fromFixed(d, size, fractionBits, isUnsigned, op.fp.fpscr);
  return Result::Done;
}

// ---- Transfers between core and extension registers -----------------------

Result vmovSingleCore(Op& op) {
  if (op.rt() == kPc) return Result::Undefined;
  if (bit(op.insn, 20))
    op.host.setReg(op.rt(), op.s(op.sn()));
  else
    op.s(op.sn()) = op.host.reg(op.rt());
  return Result::Done;
}

// VMOV Dd[x], Rt and VMOV Rt, Dn[x]: one 32-bit half (x, bit 21) of a
// double register.
Result vmovScalar(Op& op) {
  if (op.rt() == kPc) return Result::Undefined;
  const unsigned index = bit(op.insn, 21);
  const bool toCore = bit(op.insn, 20);
  const unsigned d = op.dn();  // D:Vd or N:Vn, both in bits 7 and 19:16
  if (d >= kDoubleRegisters) return Result::Undefined;
  if (toCore)
    op.host.setReg(op.rt(), op.s(2 * d + index));
  else
    op.s(2 * d + index) = op.host.reg(op.rt());
  return Result::Done;
}

// VMOV Sm, Sm1, Rt, Rt2 (coprocessor 10) or Dm, Rt, Rt2 (11).
Result vmovTwoCore(Op& op) {
  const unsigned rt = op.rt(), rt2 = op.rn();
  const bool isDouble = bit(op.insn, 8);
  if (isDouble && op.dm() >= kDoubleRegisters) return Result::Undefined;
  const unsigned first = isDouble ? 2 * op.dm() : op.sm();
  if (rt == kPc || rt2 == kPc || first == 31) return Result::Undefined;
  if (bit(op.insn, 20)) {
    op.host.setReg(rt, op.s(first));
    op.host.setReg(rt2, op.s(first + 1));
  } else {
    op.s(first) = op.host.reg(rt);
    op.s(first + 1) = op.host.reg(rt2);
  }
  return Result::Done;
}

// VMRS Rt, FPSCR; Rt = 15 is APSR_nzcv.
Result vmrs(Op& op) {
  if (op.rt() == kPc)
    op.host.setNzcv(op.fp.fpscr & kNzcvMask);
  else
    op.host.setReg(op.rt(), op.fp.fpscr);
  return Result::Done;
}

Result vmsr(Op& op) {
  if (op.rt() == kPc) return Result::Undefined;
  op.fp.fpscr = op.host.reg(op.rt()) & kFpscrWritable;
  return Result::Done;
}

// ---- Loads and stores ------------------------------------------------------

// The base register; PC reads as this instruction's address + 4, word aligned.
uint32_t base(Op& op) { return op.rn() == kPc ? (op.pc + 4) & ~3u : op.host.reg(op.rn()); }

// Words `count` from `address` into or out of S[first]...; false on a
// faulting access, which abandons the instruction.
bool transfer(Op& op, bool load, uint32_t address, unsigned first, unsigned count) {
  for (unsigned i = 0; i < count; ++i, address += 4) {
    const bool ok = load ? op.host.read32(address, op.s(first + i)) : op.host.write32(address, op.s(first + i));
    if (!ok) return false;
  }
  return true;
}

// VLDR, VSTR: U (bit 23) adds the offset imm8 * 4. A store relative to PC
// is unpredictable in Thumb and taken as undefined.
Result loadStoreOne(Op& op) {
  const bool isDouble = bit(op.insn, 8);
  if (!bit(op.insn, 20) && op.rn() == kPc) return Result::Undefined;
  const uint32_t offset = field(op.insn, 7, 0) * 4;
  const uint32_t address = bit(op.insn, 23) ? base(op) + offset : base(op) - offset;
  const unsigned words = isDouble ? 2 : 1;
  if (isDouble && op.dd() >= kDoubleRegisters) return Result::Undefined;
  op.cycles = kCyclesLoadBase + words;
  const bool ok = transfer(op, bit(op.insn, 20), address, isDouble ? 2 * op.dd() : op.sd(), words);
  return ok ? Result::Done : Result::Fault;
}

// VLDM, VSTM (increment after, U = 1) and their decrement-before forms
// (VPUSH, VPOP and VLDMDB, VSTMDB, always writing back); a PC base is
// unpredictable in Thumb and taken as undefined. The base register
// is written back (W) only once every access has succeeded, so a faulting
// instruction can be restarted.
Result loadStoreMany(Op& op) {
  const bool isDouble = bit(op.insn, 8), increment = bit(op.insn, 23), writeBack = bit(op.insn, 21);
  const uint32_t imm8 = field(op.insn, 7, 0);
  if (isDouble && op.dd() >= kDoubleRegisters) return Result::Undefined;
  const unsigned first = isDouble ? 2 * op.dd() : op.sd();
  const unsigned words = isDouble ? (imm8 / 2) * 2 : imm8;
  if (words == 0 || first + words > 32 || op.rn() == kPc) return Result::Undefined;
  const uint32_t start = increment ? base(op) : base(op) - imm8 * 4;
  op.cycles = kCyclesLoadBase + words;
  if (!transfer(op, bit(op.insn, 20), start, first, words)) return Result::Fault;
  if (writeBack) op.host.setReg(op.rn(), increment ? start + imm8 * 4 : start);
  return Result::Done;
}

// ---- The encodings ---------------------------------------------------------

// A 32-bit pattern written as the architecture manual draws the encoding:
// 0 and 1 must match, any other character is a field.
struct Pattern {
  uint32_t mask = 0;
  uint32_t value = 0;
  unsigned width = 0;
  constexpr explicit Pattern(const char* bits) {
    for (; *bits; ++bits) {
      if (*bits == ' ') continue;
      mask = mask << 1 | (*bits == '0' || *bits == '1');
      value = value << 1 | (*bits == '1');
      ++width;
    }
  }
};

struct Encoding {
  Pattern pattern;
  unsigned cycles;
  Handler handler;
};

// Fields: D N M the register bits, d n m t the register numbers, U unsigned
// or add, W write back, L load or to core, T top half, E quiet NaNs
// invalid, o op, x index, s signed, i immediate, c coprocessor 10 or 11.
constexpr Encoding kEncodings[] = {
    {Pattern("1110 1110 0D00 nnnn dddd 1010 N0M0 mmmm"), kCyclesMulAccumulate, mulAccumulate<false, false>},  // VMLA
    {Pattern("1110 1110 0D00 nnnn dddd 1010 N1M0 mmmm"), kCyclesMulAccumulate, mulAccumulate<false, true>},   // VMLS
    {Pattern("1110 1110 0D01 nnnn dddd 1010 N0M0 mmmm"), kCyclesMulAccumulate, mulAccumulate<true, false>},   // VNMLS
    {Pattern("1110 1110 0D01 nnnn dddd 1010 N1M0 mmmm"), kCyclesMulAccumulate, mulAccumulate<true, true>},    // VNMLA
    {Pattern("1110 1110 0D10 nnnn dddd 1010 N0M0 mmmm"), kCyclesSimple, binary<mul>},                         // VMUL
    {Pattern("1110 1110 0D10 nnnn dddd 1010 N1M0 mmmm"), kCyclesSimple, vnmul},                               // VNMUL
    {Pattern("1110 1110 0D11 nnnn dddd 1010 N0M0 mmmm"), kCyclesSimple, binary<add>},                         // VADD
    {Pattern("1110 1110 0D11 nnnn dddd 1010 N1M0 mmmm"), kCyclesSimple, binary<sub>},                         // VSUB
    {Pattern("1110 1110 1D00 nnnn dddd 1010 N0M0 mmmm"), kCyclesDivide, binary<div>},                         // VDIV
    {Pattern("1110 1110 1D01 nnnn dddd 1010 N0M0 mmmm"), kCyclesMulAccumulate, fused<true, false>},           // VFNMS
    {Pattern("1110 1110 1D01 nnnn dddd 1010 N1M0 mmmm"), kCyclesMulAccumulate, fused<true, true>},            // VFNMA
    {Pattern("1110 1110 1D10 nnnn dddd 1010 N0M0 mmmm"), kCyclesMulAccumulate, fused<false, false>},          // VFMA
    {Pattern("1110 1110 1D10 nnnn dddd 1010 N1M0 mmmm"), kCyclesMulAccumulate, fused<false, true>},           // VFMS
    {Pattern("1110 1110 1D11 iiii dddd 1010 0000 iiii"), kCyclesSimple, vmovImmediate},                       // VMOV #imm
    {Pattern("1110 1110 1D11 0000 dddd 1010 01M0 mmmm"), kCyclesSimple, vmovRegister},                        // VMOV
    {Pattern("1110 1110 1D11 0000 dddd 1010 11M0 mmmm"), kCyclesSimple, vabs},                                // VABS
    {Pattern("1110 1110 1D11 0001 dddd 1010 01M0 mmmm"), kCyclesSimple, vneg},                                // VNEG
    {Pattern("1110 1110 1D11 0001 dddd 1010 11M0 mmmm"), kCyclesDivide, vsqrt},                               // VSQRT
    {Pattern("1110 1110 1D11 0010 dddd 1010 T1M0 mmmm"), kCyclesSimple, vcvtFromHalf},                        // VCVTB/T.F32.F16
    {Pattern("1110 1110 1D11 0011 dddd 1010 T1M0 mmmm"), kCyclesSimple, vcvtToHalf},                          // VCVTB/T.F16.F32
    {Pattern("1110 1110 1D11 0100 dddd 1010 E1M0 mmmm"), kCyclesSimple, vcmp<false>},                         // VCMP{E}
    {Pattern("1110 1110 1D11 0101 dddd 1010 E100 0000"), kCyclesSimple, vcmp<true>},                          // VCMP{E} #0
    {Pattern("1110 1110 1D11 1000 dddd 1010 s1M0 mmmm"), kCyclesSimple, vcvtFromInt},                         // VCVT.F32.<S|U>32
    {Pattern("1110 1110 1D11 101U dddd 1010 s1i0 iiii"), kCyclesSimple, vcvtFixed<false>},                    // VCVT.F32.<fixed>
    {Pattern("1110 1110 1D11 110s dddd 1010 o1M0 mmmm"), kCyclesSimple, vcvtToInt},                           // VCVT{R}.<S|U>32.F32
    {Pattern("1110 1110 1D11 111U dddd 1010 s1i0 iiii"), kCyclesSimple, vcvtFixed<true>},                     // VCVT.<fixed>.F32
    {Pattern("1110 1110 000L nnnn tttt 1010 N001 0000"), kCyclesSimple, vmovSingleCore},                      // VMOV Sn <-> Rt
    {Pattern("1110 1110 00x0 dddd tttt 1011 D001 0000"), kCyclesSimple, vmovScalar},                          // VMOV Dd[x], Rt
    {Pattern("1110 1110 00x1 nnnn tttt 1011 N001 0000"), kCyclesSimple, vmovScalar},                          // VMOV Rt, Dn[x]
    {Pattern("1110 1110 1110 0001 tttt 1010 0001 0000"), kCyclesSimple, vmsr},                                // VMSR FPSCR, Rt
    {Pattern("1110 1110 1111 0001 tttt 1010 0001 0000"), kCyclesSimple, vmrs},                                // VMRS Rt, FPSCR
    {Pattern("1110 1100 010L uuuu tttt 101c 00M1 mmmm"), kCyclesTwoCore, vmovTwoCore},                        // VMOV two core
    {Pattern("1110 1101 UD0L nnnn dddd 101c iiii iiii"), kCyclesLoadBase, loadStoreOne},                      // VLDR, VSTR
    {Pattern("1110 1100 1DWL nnnn dddd 101c iiii iiii"), kCyclesLoadBase, loadStoreMany},                     // VLDM, VSTM (IA)
    {Pattern("1110 1101 0D1L nnnn dddd 101c iiii iiii"), kCyclesLoadBase, loadStoreMany},                     // VLDMDB, VSTMDB
};

constexpr bool everyPatternHas32Bits() {
  for (const Encoding& e : kEncodings)
    if (e.pattern.width != 32) return false;
  return true;
}
static_assert(everyPatternHas32Bits(), "an encoding pattern is not 32 bits wide");

// The encodings that can match, by bits 27:16 (the first halfword but its
// top four bits): at most a few each, so an instruction is matched against
// those only.
constexpr unsigned kKeyShift = 16;
constexpr uint32_t kKeyMask = 0x0FFF0000u;
constexpr unsigned kKeys = 1u << 12;
constexpr unsigned kMostCandidates = 4;
constexpr unsigned kEncodingCount = sizeof kEncodings / sizeof kEncodings[0];

struct DecodeTable {
  uint8_t count[kKeys] = {};
  uint8_t candidates[kKeys][kMostCandidates] = {};
  bool fits = true;
};

constexpr DecodeTable buildDecodeTable() {
  DecodeTable table;
  for (unsigned key = 0; key < kKeys; ++key)
    for (unsigned i = 0; i < kEncodingCount; ++i) {
      const Pattern& p = kEncodings[i].pattern;
      if (((key << kKeyShift) & p.mask & kKeyMask) != (p.value & kKeyMask)) continue;
      if (table.count[key] == kMostCandidates) table.fits = false;
      else table.candidates[key][table.count[key]++] = static_cast<uint8_t>(i);
    }
  return table;
}

constexpr DecodeTable kDecodeTable = buildDecodeTable();
static_assert(kDecodeTable.fits, "more encodings share a first halfword than the decode table holds");

}  // namespace

Result execute(uint32_t insn, uint32_t pc, FpRegs& fp, Host& host, unsigned& cycles) {
  const unsigned key = (insn & kKeyMask) >> kKeyShift;
  for (unsigned c = 0; c < kDecodeTable.count[key]; ++c) {
    const Encoding& e = kEncodings[kDecodeTable.candidates[key][c]];
    if ((insn & e.pattern.mask) != e.pattern.value) continue;
    Op op{insn, pc, fp, host, e.cycles};
    const Result result = e.handler(op);
    cycles = op.cycles;
    return result;
  }
  cycles = kCyclesSimple;
  return Result::Undefined;
}

}  // namespace tm4c::vfp
