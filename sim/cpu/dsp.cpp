#include "cpu/dsp.h"

#include "cpu/alu.h"

namespace tm4c::dsp {

namespace {

enum Prefix : uint8_t { Signed = 0, SignedSaturating = 1, SignedHalving = 2, Unsigned = 4, UnsignedSaturating = 5,
                        UnsignedHalving = 6 };

int32_t lowHalf(uint32_t x) { return static_cast<int16_t>(x & 0xFFFF); }
int32_t highHalf(uint32_t x) { return static_cast<int16_t>(x >> 16); }

// One lane of a parallel operation: `n` and `m` already taken from their
// lanes (`width` bits, sign- or zero-extended as the prefix says).
uint32_t lane(Prefix prefix, bool add, int64_t n, int64_t m, unsigned width, bool& ge) {
  const int64_t r = add ? n + m : n - m;
  switch (prefix) {
    case Signed: ge = r >= 0; return static_cast<uint32_t>(r);
    case Unsigned: ge = add ? r >= (int64_t{1} << width) : r >= 0; return static_cast<uint32_t>(r);
    case SignedSaturating: return alu::signedSat(r, width).value;
    case UnsignedSaturating: return alu::unsignedSat(r, width).value;
    default: return static_cast<uint32_t>(r >> 1);  // halving
  }
}

int64_t field(uint32_t x, unsigned lsb, unsigned width, bool isSigned) {
  const uint32_t v = (x >> lsb) & ((1u << width) - 1);
  return isSigned ? alu::signExtend(v, width) : static_cast<int64_t>(v);
}

uint32_t saturate(int64_t x, Flags& flags) {
  const alu::Saturated s = alu::signedSat(x, 32);
  flags.q |= s.saturated;
  return s.value;
}

// The signed sum of a multiply and its accumulator; Q when it overflows 32 bits.
uint32_t accumulate(int64_t sum, Flags& flags) {
  if (sum != static_cast<int32_t>(sum)) flags.q = true;
  return static_cast<uint32_t>(sum);
}

}  // namespace

uint32_t parallel(uint8_t variant, uint32_t n, uint32_t m, Flags& flags) {
  const auto prefix = static_cast<Prefix>(variant >> 3);
  const unsigned op = variant & 7;
  const bool isSigned = prefix < Unsigned;
  const bool setsGe = prefix == Signed || prefix == Unsigned;
  uint32_t result = 0;
  uint8_t ge = 0;
  if (op == 0 || op == 4) {  // ADD8, SUB8
    for (unsigned i = 0; i < 4; ++i) {
      bool g = false;
      const uint32_t r = lane(prefix, op == 0, field(n, 8 * i, 8, isSigned), field(m, 8 * i, 8, isSigned), 8, g);
      result |= (r & 0xFF) << (8 * i);
      if (g) ge |= static_cast<uint8_t>(1u << i);
    }
  } else {  // ADD16 (1), ASX (2), SUB16 (5), SAX (6): lanes low and high
    const bool crossed = op == 2 || op == 6;
    const bool lowAdds = op == 1 || op == 6, highAdds = op == 1 || op == 2;
    bool gLow = false, gHigh = false;
    const uint32_t low = lane(prefix, lowAdds, field(n, 0, 16, isSigned), field(m, crossed ? 16 : 0, 16, isSigned), 16,
                              gLow);
    const uint32_t high = lane(prefix, highAdds, field(n, 16, 16, isSigned), field(m, crossed ? 0 : 16, 16, isSigned),
                               16, gHigh);
    result = (low & 0xFFFF) | (high << 16);
    ge = static_cast<uint8_t>((gLow ? 3 : 0) | (gHigh ? 0xC : 0));
  }
  if (setsGe) flags.ge = ge;
  return result;
}

uint32_t qadd(uint32_t n, uint32_t m, Flags& flags) {
  return saturate(int64_t{static_cast<int32_t>(m)} + static_cast<int32_t>(n), flags);
}

uint32_t qsub(uint32_t n, uint32_t m, Flags& flags) {
  return saturate(int64_t{static_cast<int32_t>(m)} - static_cast<int32_t>(n), flags);
}

uint32_t qdadd(uint32_t n, uint32_t m, Flags& flags) {
  const int32_t doubled = static_cast<int32_t>(saturate(2 * int64_t{static_cast<int32_t>(n)}, flags));
  return saturate(int64_t{static_cast<int32_t>(m)} + doubled, flags);
}

uint32_t qdsub(uint32_t n, uint32_t m, Flags& flags) {
  const int32_t doubled = static_cast<int32_t>(saturate(2 * int64_t{static_cast<int32_t>(n)}, flags));
  return saturate(int64_t{static_cast<int32_t>(m)} - doubled, flags);
}

uint32_t sel(uint32_t n, uint32_t m, uint8_t ge) {
  uint32_t result = 0;
  for (unsigned i = 0; i < 4; ++i) result |= ((ge >> i) & 1 ? n : m) & (0xFFu << (8 * i));
  return result;
}

uint32_t usad8(uint32_t n, uint32_t m) {
  uint32_t sum = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const int32_t a = (n >> (8 * i)) & 0xFF, b = (m >> (8 * i)) & 0xFF;
    sum += static_cast<uint32_t>(a > b ? a - b : b - a);
  }
  return sum;
}

uint32_t pkh(bool top, uint32_t n, uint32_t shiftedM) {
  return top ? (n & 0xFFFF0000u) | (shiftedM & 0xFFFF) : (n & 0xFFFF) | (shiftedM & 0xFFFF0000u);
}

uint32_t smulxy(uint32_t n, uint32_t m, bool nHigh, bool mHigh, bool accumulateA, uint32_t a, Flags& flags) {
  const int64_t product = int64_t{nHigh ? highHalf(n) : lowHalf(n)} * (mHigh ? highHalf(m) : lowHalf(m));
  if (!accumulateA) return static_cast<uint32_t>(product);
  return accumulate(product + static_cast<int32_t>(a), flags);
}

uint32_t smulwy(uint32_t n, uint32_t m, bool mHigh, bool accumulateA, uint32_t a, Flags& flags) {
  const int64_t product = int64_t{static_cast<int32_t>(n)} * (mHigh ? highHalf(m) : lowHalf(m));
  const int64_t top = product >> 16;  // bits 47:16 of the 48-bit product
  if (!accumulateA) return static_cast<uint32_t>(top);
  return accumulate(top + static_cast<int32_t>(a), flags);
}

uint32_t dualMultiply(bool subtract, uint32_t n, uint32_t m, bool exchange, bool accumulateA, uint32_t a,
                      Flags& flags) {
  if (exchange) m = alu::ror(m, 16);
  const int64_t low = int64_t{lowHalf(n)} * lowHalf(m), high = int64_t{highHalf(n)} * highHalf(m);
  const int64_t sum = (subtract ? low - high : low + high) + (accumulateA ? static_cast<int32_t>(a) : 0);
  return accumulate(sum, flags);
}

uint64_t dualMultiplyLong(bool subtract, uint32_t n, uint32_t m, bool exchange, uint64_t accumulator) {
  if (exchange) m = alu::ror(m, 16);
  const int64_t low = int64_t{lowHalf(n)} * lowHalf(m), high = int64_t{highHalf(n)} * highHalf(m);
  return accumulator + static_cast<uint64_t>(subtract ? low - high : low + high);
}

uint32_t mostSignificantMultiply(bool subtract, uint32_t n, uint32_t m, bool accumulateA, uint32_t a, bool round) {
  const int64_t product = int64_t{static_cast<int32_t>(n)} * static_cast<int32_t>(m);
  const uint64_t base = accumulateA ? static_cast<uint64_t>(a) << 32 : 0;
  uint64_t result = subtract ? base - static_cast<uint64_t>(product) : base + static_cast<uint64_t>(product);
  if (round) result += 0x80000000u;
  return static_cast<uint32_t>(result >> 32);
}

}  // namespace tm4c::dsp
