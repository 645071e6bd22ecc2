// The ARMv7-M integer arithmetic the engine's instructions share: the
// shifter with its carry out, add with carry and its flags, the expansion of
// a Thumb-2 modified immediate, and saturation with its Q flag. Named and
// defined as the architecture manual's pseudocode names them (LSL_C, ...).
#pragma once

#include <cstdint>

namespace tm4c::alu {

enum class Shift : uint8_t { LSL, LSR, ASR, ROR, RRX };

struct Result {
  uint32_t value;
  bool carry;
};

// Shift by an amount 0-255 (a register's bottom byte), carry in c: a shift
// by 0 passes value and carry through; 32 and more shift everything out.
inline Result shiftC(uint32_t value, Shift type, uint32_t amount, bool c) {
  if (type == Shift::RRX) return {(value >> 1) | (static_cast<uint32_t>(c) << 31), (value & 1) != 0};
  if (amount == 0) return {value, c};
  switch (type) {
    case Shift::LSL:
      if (amount < 32) return {value << amount, ((value >> (32 - amount)) & 1) != 0};
      return {0, amount == 32 && (value & 1)};
    case Shift::LSR:
      if (amount < 32) return {value >> amount, ((value >> (amount - 1)) & 1) != 0};
      return {0, amount == 32 && (value >> 31)};
    case Shift::ASR: {
      const int32_t s = static_cast<int32_t>(value);
      if (amount < 32) return {static_cast<uint32_t>(s >> amount), ((value >> (amount - 1)) & 1) != 0};
      return {static_cast<uint32_t>(s >> 31), (value >> 31) != 0};
    }
    case Shift::ROR: {
      const uint32_t r = amount & 31;
      const uint32_t v = r ? (value >> r) | (value << (32 - r)) : value;
      return {v, (v >> 31) != 0};
    }
    default:
      return {value, c};
  }
}

inline uint32_t ror(uint32_t value, unsigned amount) {
  amount &= 31;
  return amount ? (value >> amount) | (value << (32 - amount)) : value;
}

struct Sum {
  uint32_t value;
  bool carry;
  bool overflow;
};

inline Sum addWithCarry(uint32_t x, uint32_t y, bool carryIn) {
  const uint64_t unsignedSum = static_cast<uint64_t>(x) + y + carryIn;
  const int64_t signedSum = static_cast<int64_t>(static_cast<int32_t>(x)) + static_cast<int32_t>(y) + carryIn;
  const uint32_t value = static_cast<uint32_t>(unsignedSum);
  return {value, (unsignedSum >> 32) != 0, static_cast<int64_t>(static_cast<int32_t>(value)) != signedSum};
}

// ThumbExpandImm_C on i:imm3:imm8. The carry out is the carry in unless
// the constant is a rotation (carryFromRotation tells).
struct ModifiedImmediate {
  uint32_t value;
  bool carryFromRotation;
  bool valid;  // the reserved byte patterns with a zero byte are UNPREDICTABLE
};

inline ModifiedImmediate thumbExpandImm(uint32_t imm12) {
  const uint32_t imm8 = imm12 & 0xFF;
  if ((imm12 >> 10) == 0) {
    switch ((imm12 >> 8) & 3) {
      case 0: return {imm8, false, true};
      case 1: return {imm8 * 0x00010001u, false, imm8 != 0};
      case 2: return {imm8 * 0x01000100u, false, imm8 != 0};
      default: return {imm8 * 0x01010101u, false, imm8 != 0};
    }
  }
  return {ror(0x80 | (imm12 & 0x7F), imm12 >> 7), true, true};
}

// SignedSatQ / UnsignedSatQ to `bits` bits (1-32 signed, 0-31 unsigned).
struct Saturated {
  uint32_t value;
  bool saturated;
};

inline Saturated signedSat(int64_t x, unsigned bits) {
  const int64_t max = (int64_t{1} << (bits - 1)) - 1, min = -(int64_t{1} << (bits - 1));
  if (x > max) return {static_cast<uint32_t>(max), true};
  if (x < min) return {static_cast<uint32_t>(min), true};
  return {static_cast<uint32_t>(x), false};
}

inline Saturated unsignedSat(int64_t x, unsigned bits) {
  const int64_t max = (int64_t{1} << bits) - 1;
  if (x > max) return {static_cast<uint32_t>(max), true};
  if (x < 0) return {0, true};
  return {static_cast<uint32_t>(x), false};
}

inline int32_t signExtend(uint32_t value, unsigned bits) {
  const uint32_t m = 1u << (bits - 1);
  value &= bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  return static_cast<int32_t>((value ^ m) - m);
}

}  // namespace tm4c::alu
