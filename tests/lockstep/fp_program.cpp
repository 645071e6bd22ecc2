#include "fp_program.h"

#include <cstring>
#include <iterator>

namespace tm4c::lockstep {

namespace {

// Register fields of the encodings: D Vn Vd N M Vm, and the same without Vn/N.
constexpr uint32_t kThreeRegisters = 0x004FF0AF;
constexpr uint32_t kTwoRegisters = 0x0040F02F;
constexpr uint32_t kBit7 = 0x80;
constexpr uint32_t kBit16 = 0x10000;

enum class Fixup { None, Anything, FixedPoint, CoreSingle, CoreScalar, StatusWrite, StatusRead, TwoCore, LoadStore, ManyUp, ManyDown };

struct Form {
  uint32_t base;
  uint32_t fields;  // bits drawn at random
  Fixup fixup;
};

constexpr Form kForms[] = {
    {0xEE000A00, kThreeRegisters, Fixup::None},  // VMLA
    {0xEE000A40, kThreeRegisters, Fixup::None},  // VMLS
    {0xEE100A00, kThreeRegisters, Fixup::None},  // VNMLS
    {0xEE100A40, kThreeRegisters, Fixup::None},  // VNMLA
    {0xEE200A00, kThreeRegisters, Fixup::None},  // VMUL
    {0xEE200A40, kThreeRegisters, Fixup::None},  // VNMUL
    {0xEE300A00, kThreeRegisters, Fixup::None},  // VADD
    {0xEE300A40, kThreeRegisters, Fixup::None},  // VSUB
    {0xEE800A00, kThreeRegisters, Fixup::None},  // VDIV
    {0xEE900A00, kThreeRegisters, Fixup::None},  // VFNMS
    {0xEE900A40, kThreeRegisters, Fixup::None},  // VFNMA
    {0xEEA00A00, kThreeRegisters, Fixup::None},  // VFMA
    {0xEEA00A40, kThreeRegisters, Fixup::None},  // VFMS
    {0xEEB00A00, 0x004FF00F, Fixup::None},       // VMOV #imm
    {0xEEB00A40, kTwoRegisters, Fixup::None},    // VMOV
    {0xEEB00AC0, kTwoRegisters, Fixup::None},    // VABS
    {0xEEB10A40, kTwoRegisters, Fixup::None},    // VNEG
    {0xEEB10AC0, kTwoRegisters, Fixup::None},    // VSQRT
    {0xEEB20A40, kTwoRegisters | kBit7, Fixup::None},            // VCVTB/T.F32.F16
    {0xEEB30A40, kTwoRegisters | kBit7, Fixup::None},            // VCVTB/T.F16.F32
    {0xEEB40A40, kTwoRegisters | kBit7, Fixup::None},            // VCMP{E}
    {0xEEB50A40, 0x0040F080, Fixup::None},                       // VCMP{E} #0
    {0xEEB80A40, kTwoRegisters | kBit7, Fixup::None},            // VCVT.F32.<S|U>32
    {0xEEBA0A40, kTwoRegisters | kBit7 | kBit16, Fixup::FixedPoint},  // VCVT.F32.<fixed>
    {0xEEBC0A40, kTwoRegisters | kBit7 | kBit16, Fixup::None},   // VCVT{R}.<S|U>32.F32
    {0xEEBE0A40, kTwoRegisters | kBit7 | kBit16, Fixup::FixedPoint},  // VCVT.<fixed>.F32
    {0xEE000A10, 0x001FF080, Fixup::CoreSingle},  // VMOV Sn <-> Rt
    {0xEE000B10, 0x003FF080, Fixup::CoreScalar},  // VMOV Dd[x] <-> Rt
    {0xEEE10A10, 0x0000F000, Fixup::StatusWrite}, // VMSR
    {0xEEF10A10, 0x0000F000, Fixup::StatusRead},  // VMRS
    {0xEC400A10, 0x001FF12F, Fixup::TwoCore},     // VMOV two core registers
    {0xED000A00, 0x00DFF1FF, Fixup::LoadStore},   // VLDR, VSTR
    {0xEC800A00, 0x007FF1FF, Fixup::ManyUp},      // VLDM, VSTM
    {0xED200A00, 0x005FF1FF, Fixup::ManyDown},    // VLDMDB, VSTMDB, VPUSH, VPOP
    {0xEC000A00, 0x03FFF1FF, Fixup::Anything},    // any coprocessor 10/11 encoding, defined or not
};

// Encodings where the model refuses what Unicorn executes, left out of the
// streams: those the architecture calls UNPREDICTABLE, and those Unicorn
// takes from a later architecture.
bool unpredictable(uint32_t insn) {
  // VCVT between float and fixed point with more fraction bits than the
  // size (imm4:i above 16 for a 16-bit value).
  if ((insn & 0xFFBA0F50) == 0xEEBA0A40 && !(insn & 0x80) && ((insn & 0xF) << 1 | (insn >> 5 & 1)) > 16) return true;
  // VRINTR, VRINTZ, VRINTX: ARMv8's, undefined on the Cortex-M4, executed
  // by Unicorn 2.0.1 (its M-profile core is a Cortex-M33's).
  if ((insn & 0xFFBE0F50) == 0xEEB60A40) return true;
  // VLDM, VSTM (increment after, or decrement before with write-back) on PC.
  const uint32_t pu = (insn >> 23) & 3;
  const bool many = (insn & 0xFE000E00) == 0xEC000A00 && (pu == 1 || (pu == 2 && (insn & (1u << 21))));
  if (many && ((insn >> 16) & 0xF) == 15) return true;
  // Transfers to or from PC (VMRS to APSR_nzcv aside), and VMOV of S31 with
  // the register after it, which does not exist.
  const unsigned rt = (insn >> 12) & 0xF, rt2 = (insn >> 16) & 0xF;
  const bool vmrsToFlags = (insn & 0xFFFFFFFF) == 0xEEF1FA10;
  if ((insn & 0xFF000E10) == 0xEE000A10 && rt == 15 && !vmrsToFlags) return true;
  if ((insn & 0xFFE00E00) == 0xEC400A00) {
    const bool singles = !(insn & (1u << 8)), s31 = (insn & 0x2F) == 0x2F;
    if (rt == 15 || rt2 == 15 || (singles && s31)) return true;
  }
  // VMSR and VMRS of a system register other than FPSCR (ARMv7-M has no
  // other).
  if ((insn & 0xFFE00F10) == 0xEEE00A10 && rt2 != 1) return true;
  // VSTR relative to PC.
  if ((insn & 0xFF300E00) == 0xED000A00 && ((insn >> 16) & 0xF) == 15) return true;
  return false;
}

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

constexpr uint32_t kSign = 0x80000000u;
constexpr unsigned kSp = 13, kPc = 15;

}  // namespace

uint16_t FpProgram::edgeHalf() {
  static const uint16_t halves[] = {0x0000, 0x8000, 0x0001, 0x03FF, 0x0400, 0x7BFF, 0x7C00, 0xFC00,
                                    0x7E00, 0x7E01, 0x7D00, 0x7C01, 0xFDFF, 0x3C00, 0x3555, 0x7FFF};
  return chance(2) ? halves[below(std::size(halves))] : static_cast<uint16_t>(rng_());
}

uint32_t FpProgram::edgeValue() {
  const uint32_t sign = chance(2) ? kSign : 0;
  const uint32_t random = static_cast<uint32_t>(rng_());
  switch (below(17)) {
    case 0: return sign;                                                 // zero
    case 1: return sign | 0x7F800000;                                    // infinity
    case 2: return sign | 0x7FC00000 | (random & 0x3FFFFF);              // quiet NaN
    case 3: return sign | 0x7F800000 | ((random & 0x3FFFFF) | 1u << below(22));  // signalling NaN
    case 4: return sign | (random & 0x7FFFFF);                           // denormal
    case 5: return sign | (1 + below(16));                               // the smallest denormals
    case 6: return sign | (0x00800000 + below(8) - 4);                   // about the smallest normal
    case 7: return sign | (0x7F7FFFFF - below(8));                       // the largest normals
    case 8: return bitsOf(static_cast<float>(static_cast<int>(below(41)) - 20));  // small integers
    case 9: {                                                            // the conversions' limits
      static const uint32_t limits[] = {0x4F000000, 0x4F800000, 0x47000000, 0x47800000, 0x46FFFE00, 0x477FFF00,
                                        0x4EFFFFFF, 0x4F7FFFFF, 0x3F000000, 0x3FC00000, 0x40200000, 0x477FF000};
      return sign | (limits[below(std::size(limits))] + below(3) - 1);
    }
    case 10: return static_cast<uint32_t>(edgeHalf()) << 16 | edgeHalf();  // half-precision operands
    case 11: return sign | (below(40) << 23) | (random & 0x7FFFFF);     // products and quotients underflow
    case 12: return sign | ((215 + below(40)) << 23) | (random & 0x7FFFFF);  // ... and overflow
    case 13: return sign | 0x3F800000 | (random & 0x7FFFFF & ~0xFFFu) | (below(2) ? 0x800 : 0);  // ties
    case 14: {                                                           // squares and their neighbours
      const uint32_t root = 1 + below(4096);
      return bitsOf(static_cast<float>(root * root)) + below(3) - 1;
    }
    default: return random;
  }
}

unsigned FpProgram::coreRegister() {
  const unsigned r = below(14);
  return r == kSp ? 14 : r;  // R0-R12, LR
}

void FpProgram::initialise(FpMachine& m) {
  for (uint32_t& r : m.r) r = static_cast<uint32_t>(rng_());
  m.r[kSp] = kRamBase + kRamWindow / 2;
  m.nzcv = static_cast<uint32_t>(rng_()) & 0xF0000000u;
  for (uint32_t& s : m.fp.s) s = edgeValue();
  m.fp.fpscr = static_cast<uint32_t>(rng_()) & 0xF7C0009Fu;
  for (uint8_t& b : m.ram) b = static_cast<uint8_t>(rng_());
}

// VLDR, VSTR at an address inside the window (a literal for VLDR with PC).
uint32_t FpProgram::placeLoadStoreOne(uint32_t insn, FpMachine& m) {
  const bool load = insn & (1u << 20), isDouble = insn & (1u << 8), up = insn & (1u << 23);
  const uint32_t offset = (insn & 0xFF) * 4;
  unsigned rn = below(15);
  if (rn == kPc - 1 && load) return (insn & ~0x000F0000u) | kPc << 16 | 1u << 23;  // a literal after the code
  if (rn == kPc - 1) rn = kSp;
  const uint32_t words = isDouble ? 2 : 1;
  const uint32_t address = kRamBase + 4 * below((kRamWindow / 4) - words + 1);
  m.r[rn] = up ? address - offset : address + offset;
  return (insn & ~0x000F0000u) | rn << 16;
}

// VLDM, VSTM of 1 to 32 words starting at a register the list fits after.
uint32_t FpProgram::placeLoadStoreMany(uint32_t insn, bool increment, FpMachine& m) {
  const bool isDouble = insn & (1u << 8);
  const unsigned first = below(isDouble ? 16 : 32);
  const unsigned registers = 1 + below((isDouble ? 16 : 32) - first);
  const uint32_t words = isDouble ? 2 * registers : registers;
  insn &= ~0x0040F0FFu;
  insn |= isDouble ? ((first >> 4) << 22 | (first & 15) << 12) : ((first & 1) << 22 | (first >> 1) << 12);
  insn |= words;
  unsigned rn = below(14);
  insn = (insn & ~0x000F0000u) | rn << 16;
  const uint32_t start = kRamBase + 4 * below((kRamWindow / 4) - words + 1);
  m.r[rn] = increment ? start : start + words * 4;
  return insn;
}

uint32_t FpProgram::next(FpMachine& m) {
  if (chance(4)) m.fp.s[below(32)] = edgeValue();
  const Form& form = kForms[below(std::size(kForms))];
  uint32_t insn = form.base | (static_cast<uint32_t>(rng_()) & form.fields);
  while (unpredictable(insn)) insn = form.base | (static_cast<uint32_t>(rng_()) & form.fields);
  auto setRt = [&](unsigned bitPosition, unsigned r) { insn = (insn & ~(0xFu << bitPosition)) | r << bitPosition; };
  switch (form.fixup) {
    case Fixup::None:
      break;
    case Fixup::Anything:
      // A load or store's base register word-aligned: Unicorn 2.0.1 lets
      // an unaligned VLDR/VSTR/VLDM/VSTM through, where the architecture
      // takes a usage fault (UNALIGNED) whatever CCR.UNALIGN_TRP says.
      if ((insn & 0x0E000000) == 0x0C000000 && ((insn >> 16) & 0xF) < 15) m.r[(insn >> 16) & 0xF] &= ~3u;
      break;
    case Fixup::FixedPoint: {
      // imm4:i no larger than the size (16 or 32 bits): no negative fraction bits.
      const unsigned size = (insn & kBit7) ? 32 : 16;
      const unsigned imm5 = below(size + 1);
      insn = (insn & ~0x2Fu) | (imm5 >> 1) | (imm5 & 1) << 5;
      break;
    }
    case Fixup::CoreSingle:
    case Fixup::CoreScalar:
      setRt(12, coreRegister());
      break;
    case Fixup::StatusWrite: {
      const unsigned rt = coreRegister();
      setRt(12, rt);
      m.r[rt] = static_cast<uint32_t>(rng_());
      break;
    }
    case Fixup::StatusRead:
      setRt(12, chance(3) ? kPc : coreRegister());
      break;
    case Fixup::TwoCore: {
      const unsigned rt = coreRegister();
      unsigned rt2 = coreRegister();
      while (rt2 == rt) rt2 = coreRegister();
      setRt(12, rt);
      setRt(16, rt2);
      if (!(insn & (1u << 8)) && (insn & 0x2F) == 0x2F) insn &= ~0x20u;  // not S31: it has no pair
      break;
    }
    case Fixup::LoadStore:
      insn = placeLoadStoreOne(insn, m);
      break;
    case Fixup::ManyUp:
      insn = placeLoadStoreMany(insn, true, m);
      break;
    case Fixup::ManyDown:
      insn = placeLoadStoreMany(insn, false, m);
      break;
  }
  return insn;
}

}  // namespace tm4c::lockstep
