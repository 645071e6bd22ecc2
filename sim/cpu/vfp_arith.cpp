#include "vfp_arith.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace tm4c::vfp {

namespace {

// An operand as FPUnpack sees it: a finite non-zero value is mant * 2^exp.
enum class Kind { Zero, Finite, Infinity, QNaN, SNaN };
struct Value {
  Kind kind;
  bool sign;
  int exp;
  uint64_t mant;
  bool isNaN() const { return kind == Kind::QNaN || kind == Kind::SNaN; }
};

// A storage format: single (8, 23) or half (5, 10) precision.
struct Format {
  int expBits;
  int fracBits;
};
constexpr Format kSingle{8, 23};
constexpr Format kHalf{5, 10};

constexpr int kFracBits = 23;      // a single's fraction
constexpr int kBias = 127;         // a single's exponent bias
constexpr int kHalfFracBits = 10;  // a half's fraction
constexpr int kHalfBias = 15;
constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kQuietBit = 0x00400000u;
constexpr uint32_t kExpMask = 0x7F800000u;
constexpr uint32_t kFracMask = 0x007FFFFFu;
constexpr uint32_t kInfinity = 0x7F800000u;
constexpr uint16_t kHalfDefaultNaN = 0x7E00;

Rounding roundingOf(uint32_t fpscr) { return static_cast<Rounding>((fpscr >> kFpscrRModeShift) & 3); }

int msb(uint64_t v) { return 63 - __builtin_clzll(v); }

uint32_t zero(bool sign) { return sign ? kSignBit : 0; }
uint32_t infinity(bool sign) { return zero(sign) | kInfinity; }

// A denormal input is flushed to a zero of its sign in flush-to-zero mode,
// and says so in IDC.
Value unpack(uint32_t bits, uint32_t& fpscr) {
  Value v{Kind::Zero, (bits & kSignBit) != 0, 0, 0};
  const int exp = static_cast<int>((bits & kExpMask) >> kFracBits);
  const uint32_t frac = bits & kFracMask;
  if (exp == 0) {
    if (frac == 0) return v;
    if (fpscr & kFpscrFz) {
      fpscr |= kFpscrIdc;
      return v;
    }
    v.kind = Kind::Finite;
    v.exp = 1 - kBias - kFracBits;
    v.mant = frac;
  } else if (exp == 0xFF) {
    v.kind = frac == 0 ? Kind::Infinity : (frac & kQuietBit) ? Kind::QNaN : Kind::SNaN;
  } else {
    v.kind = Kind::Finite;
    v.exp = exp - kBias - kFracBits;
    v.mant = frac | (1u << kFracBits);
  }
  return v;
}

// A NaN operand's result: quietened (IOC if it was signalling), or the
// default NaN in default NaN mode.
uint32_t processNaN(uint32_t bits, Kind kind, uint32_t& fpscr) {
  if (kind == Kind::SNaN) fpscr |= kFpscrIoc;
  return (fpscr & kFpscrDn) ? kDefaultNaN : bits | kQuietBit;
}

// The first signalling NaN in operand order wins, then the first quiet one.
bool processNaNs(const Value* v, const uint32_t* bits, int count, uint32_t& fpscr, uint32_t& result) {
  bool any = false;
  for (int i = 0; i < count; ++i) any = any || v[i].isNaN();
  if (!any) return false;
  for (Kind kind : {Kind::SNaN, Kind::QNaN})
    for (int i = 0; i < count; ++i)
      if (v[i].kind == kind) {
        result = processNaN(bits[i], kind, fpscr);
        return true;
      }
  return false;
}

// mant >> shift, the first bit shifted out in `half` and any other in
// `below` (ORed into what it holds).
uint64_t shiftRight(uint64_t mant, int shift, bool& half, bool& below) {
  half = false;
  if (shift <= 0) return mant << -shift;
  if (shift > 64) {
    below = below || mant != 0;
    return 0;
  }
  half = (mant >> (shift - 1)) & 1;
  if (shift > 1) below = below || (mant & ((uint64_t{1} << (shift - 1)) - 1)) != 0;
  return shift == 64 ? 0 : mant >> shift;
}

// FPRound: sign * (mant + sticky) * 2^exp to the format, where sticky stands
// for a non-zero amount below mant's last bit (then mant holds at least
// fracBits + 2 bits). Tininess is detected before rounding; in
// flush-to-zero mode a single-precision result below the normal range is a
// zero and raises UFC only. In the alternative half-precision format the
// largest exponent holds numbers, and a value beyond them is invalid.
template <const Format& f>
uint32_t roundTo(bool sign, int exp, uint64_t mant, bool sticky, uint32_t& fpscr, Rounding rm,
                 bool alternativeHalf = false) {
  const int bias = (1 << (f.expBits - 1)) - 1;
  const int minExp = 1 - bias;
  const int e = exp + msb(mant);  // the value lies in [2^e, 2^(e+1))
  const uint32_t signBit = sign ? 1u << (f.expBits + f.fracBits) : 0;
  if (f.expBits == kSingle.expBits && (fpscr & kFpscrFz) && e < minExp) {
    fpscr |= kFpscrUfc;
    return signBit;
  }
  int biased = e >= minExp ? e + bias : 0;
  const int lastBit = (e >= minExp ? e : minExp) - f.fracBits;
  bool half = false, below = sticky;
  uint64_t intMant = shiftRight(mant, lastBit - exp, half, below);
  const bool inexact = half || below;
  if (biased == 0 && inexact) fpscr |= kFpscrUfc;

  bool roundUp = false, overflowToInfinity = false;
  switch (rm) {
    case Rounding::Nearest:
      roundUp = half && (below || (intMant & 1));
      overflowToInfinity = true;
      break;
    case Rounding::PlusInfinity:
      roundUp = inexact && !sign;
      overflowToInfinity = !sign;
      break;
    case Rounding::MinusInfinity:
      roundUp = inexact && sign;
      overflowToInfinity = sign;
      break;
    case Rounding::Zero:
      break;
  }
  const uint64_t hidden = uint64_t{1} << f.fracBits;
  if (roundUp) {
    ++intMant;
    if (intMant == hidden) biased = 1;  // a denormal rounded up to the smallest normal
    if (intMant == 2 * hidden) {
      ++biased;
      intMant >>= 1;
    }
  }
  const int maxBiased = (1 << f.expBits) - 1;
  const uint32_t fracMask = static_cast<uint32_t>(hidden - 1);
  bool raiseInexact = inexact;
  uint32_t result;
  if (!alternativeHalf && biased >= maxBiased) {
    result = signBit | (overflowToInfinity ? static_cast<uint32_t>(maxBiased) << f.fracBits
                                           : (static_cast<uint32_t>(maxBiased - 1) << f.fracBits) | fracMask);
    fpscr |= kFpscrOfc;
    raiseInexact = true;
  } else if (alternativeHalf && biased > maxBiased) {
    result = signBit | (static_cast<uint32_t>(maxBiased) << f.fracBits) | fracMask;
    fpscr |= kFpscrIoc;
    raiseInexact = false;
  } else {
    result = signBit | (static_cast<uint32_t>(biased) << f.fracBits) | (static_cast<uint32_t>(intMant) & fracMask);
  }
  if (raiseInexact) fpscr |= kFpscrIxc;
  return result;
}

uint32_t roundSingle(bool sign, int exp, uint64_t mant, bool sticky, uint32_t& fpscr) {
  return roundTo<kSingle>(sign, exp, mant, sticky, fpscr, roundingOf(fpscr));
}

// Moves mant's top bit to `bit`, exactly (mant has no more bits than that).
void normalize(uint64_t& mant, int& exp, int bit) {
  const int shift = bit - msb(mant);
  mant <<= shift;
  exp -= shift;
}

// a + b for two finite non-zero values whose mantissas have at most 48
// bits, rounded once; an exact zero sum is +0 (-0 rounding to minus
// infinity).
uint32_t sumFinite(bool signA, int expA, uint64_t mantA, bool signB, int expB, uint64_t mantB, uint32_t& fpscr) {
  // Both tops at bit 47: the larger exponent is the larger magnitude, and
  // a gap beyond 15 bits leaves the smaller one below the result's
  // precision, where only its sign and presence matter.
  constexpr int kTop = 47, kRoom = 15;
  normalize(mantA, expA, kTop);
  normalize(mantB, expB, kTop);
  if (expB > expA || (expB == expA && mantB > mantA)) {
    std::swap(signA, signB);
    std::swap(expA, expB);
    std::swap(mantA, mantB);
  }
  const int gap = expA - expB;
  uint64_t big, small;
  int exp;
  bool half = false, below = false;
  if (gap <= kRoom) {
    big = mantA << gap;
    small = mantB;
    exp = expB;
  } else {
    big = mantA << kRoom;
    small = shiftRight(mantB, gap - kRoom, half, below);
    below = below || half;
    exp = expA - kRoom;
  }
  uint64_t mant;
  if (signA == signB) {
    mant = big + small;
  } else {
    mant = big - small - (below ? 1 : 0);  // big - small - tiny = (big - small - 1) + (1 - tiny)
    if (mant == 0 && !below) return zero(roundingOf(fpscr) == Rounding::MinusInfinity);
  }
  return roundSingle(signA, exp, mant, below, fpscr);
}

bool processNaNs2(const Value& a, uint32_t aBits, const Value& b, uint32_t bBits, uint32_t& fpscr, uint32_t& result) {
  if (!a.isNaN() && !b.isNaN()) return false;
  const Value v[] = {a, b};
  const uint32_t bits[] = {aBits, bBits};
  return processNaNs(v, bits, 2, fpscr, result);
}

// FPAdd once the NaNs are dealt with; b's sign already inverted for FPSub.
uint32_t addNumbers(const Value& a, const Value& b, uint32_t& fpscr) {
  const bool infA = a.kind == Kind::Infinity, infB = b.kind == Kind::Infinity;
  if (infA && infB && a.sign != b.sign) {
    fpscr |= kFpscrIoc;
    return kDefaultNaN;
  }
  if (infA) return infinity(a.sign);
  if (infB) return infinity(b.sign);
  const bool zeroA = a.kind == Kind::Zero, zeroB = b.kind == Kind::Zero;
  if (zeroA && zeroB) return a.sign == b.sign ? zero(a.sign) : zero(roundingOf(fpscr) == Rounding::MinusInfinity);
  if (zeroA) return roundSingle(b.sign, b.exp, b.mant, false, fpscr);
  if (zeroB) return roundSingle(a.sign, a.exp, a.mant, false, fpscr);
  return sumFinite(a.sign, a.exp, a.mant, b.sign, b.exp, b.mant, fpscr);
}

// ---- The common case on the host's double precision ------------------------
//
// With both operands normal and rounding to nearest, the host's IEEE double
// gives the same single as the integer path: a double holds exactly the
// product of two singles and the sum of two whose exponents differ by 28 or
// less, so one rounding to single follows; a quotient or a square root
// rounded to double and then to single equals the one correctly rounded
// single, since a double's 53 bits are at least twice a single's 24 plus 2.
// The host result is taken only when the true result is a normal single
// (above 2^-126 before rounding, finite after): then flush-to-zero, default
// NaN, underflow and overflow have nothing to do, and inexact is the only
// flag, found by an exact check in double. Anything else takes the integer
// path. The host rounds to nearest, as no code of this program changes it.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559,
              "the host's floating point is not IEEE 754");
static_assert(FLT_EVAL_METHOD == 0, "the host evaluates floating point in a wider format");

constexpr double kSmallestNormal = 0x1p-126;
constexpr int kExactSumGap = 28;

float asFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

int biasedExponent(uint32_t bits) { return static_cast<int>((bits & kExpMask) >> kFracBits); }
bool isNormal(uint32_t bits) { return biasedExponent(bits) != 0 && biasedExponent(bits) != 0xFF; }

bool onHost(uint32_t a, uint32_t b, uint32_t fpscr) {
  return roundingOf(fpscr) == Rounding::Nearest && isNormal(a) && isNormal(b);
}

// `value` is the true result rounded to double, `single` that rounded to
// single; exact: the single is the true result.
bool takeNormal(double value, float single, bool exact, uint32_t& fpscr, uint32_t& result) {
  if (!(std::fabs(value) > kSmallestNormal) || std::isinf(single)) return false;
  if (!exact) fpscr |= kFpscrIxc;
  std::memcpy(&result, &single, 4);
  return true;
}

bool sumOnHost(uint32_t a, uint32_t b, uint32_t& fpscr, uint32_t& result) {
  if (!onHost(a, b, fpscr) || std::abs(biasedExponent(a) - biasedExponent(b)) > kExactSumGap) return false;
  const double sum = static_cast<double>(asFloat(a)) + static_cast<double>(asFloat(b));
  const float single = static_cast<float>(sum);
  return takeNormal(sum, single, static_cast<double>(single) == sum, fpscr, result);
}

bool productOnHost(uint32_t a, uint32_t b, uint32_t& fpscr, uint32_t& result) {
  if (!onHost(a, b, fpscr)) return false;
  const double product = static_cast<double>(asFloat(a)) * static_cast<double>(asFloat(b));
  const float single = static_cast<float>(product);
  return takeNormal(product, single, static_cast<double>(single) == product, fpscr, result);
}

bool quotientOnHost(uint32_t a, uint32_t b, uint32_t& fpscr, uint32_t& result) {
  if (!onHost(a, b, fpscr)) return false;
  const double dividend = asFloat(a), divisor = asFloat(b);
  const double quotient = dividend / divisor;
  const float single = static_cast<float>(quotient);
  // The product of two singles is exact in double.
  return takeNormal(quotient, single, static_cast<double>(single) * divisor == dividend, fpscr, result);
}

bool rootOnHost(uint32_t a, uint32_t& fpscr, uint32_t& result) {
  if (!onHost(a, a, fpscr) || (a & kSignBit)) return false;
  const double x = asFloat(a);
  const double root = std::sqrt(x);
  const float single = static_cast<float>(root);
  return takeNormal(root, single, static_cast<double>(single) * static_cast<double>(single) == x, fpscr, result);
}

}  // namespace

uint32_t add(uint32_t a, uint32_t b, uint32_t& fpscr) {
  uint32_t result;
  if (sumOnHost(a, b, fpscr, result)) return result;
  const Value va = unpack(a, fpscr), vb = unpack(b, fpscr);
  if (processNaNs2(va, a, vb, b, fpscr, result)) return result;
  return addNumbers(va, vb, fpscr);
}

uint32_t sub(uint32_t a, uint32_t b, uint32_t& fpscr) {
  uint32_t result;
  if (sumOnHost(a, b ^ kSignBit, fpscr, result)) return result;
  const Value va = unpack(a, fpscr);
  Value vb = unpack(b, fpscr);
  if (processNaNs2(va, a, vb, b, fpscr, result)) return result;
  vb.sign = !vb.sign;
  return addNumbers(va, vb, fpscr);
}

uint32_t mul(uint32_t a, uint32_t b, uint32_t& fpscr) {
  uint32_t result;
  if (productOnHost(a, b, fpscr, result)) return result;
  const Value va = unpack(a, fpscr), vb = unpack(b, fpscr);
  if (processNaNs2(va, a, vb, b, fpscr, result)) return result;
  const bool sign = va.sign != vb.sign;
  const bool infA = va.kind == Kind::Infinity, infB = vb.kind == Kind::Infinity;
  const bool zeroA = va.kind == Kind::Zero, zeroB = vb.kind == Kind::Zero;
  if ((infA && zeroB) || (zeroA && infB)) {
    fpscr |= kFpscrIoc;
    return kDefaultNaN;
  }
  if (infA || infB) return infinity(sign);
  if (zeroA || zeroB) return zero(sign);
  return roundSingle(sign, va.exp + vb.exp, va.mant * vb.mant, false, fpscr);
}

uint32_t div(uint32_t a, uint32_t b, uint32_t& fpscr) {
  uint32_t result;
  if (quotientOnHost(a, b, fpscr, result)) return result;
  Value va = unpack(a, fpscr), vb = unpack(b, fpscr);
  if (processNaNs2(va, a, vb, b, fpscr, result)) return result;
  const bool sign = va.sign != vb.sign;
  const bool infA = va.kind == Kind::Infinity, infB = vb.kind == Kind::Infinity;
  const bool zeroA = va.kind == Kind::Zero, zeroB = vb.kind == Kind::Zero;
  if ((infA && infB) || (zeroA && zeroB)) {
    fpscr |= kFpscrIoc;
    return kDefaultNaN;
  }
  if (infA || zeroB) {
    if (!infA) fpscr |= kFpscrDzc;
    return infinity(sign);
  }
  if (zeroA || infB) return zero(sign);
  // A quotient of at least 40 bits, and the remainder as sticky.
  constexpr int kQuotientBits = 40;
  normalize(va.mant, va.exp, kFracBits);
  normalize(vb.mant, vb.exp, kFracBits);
  const uint64_t dividend = va.mant << kQuotientBits;
  return roundSingle(sign, va.exp - vb.exp - kQuotientBits, dividend / vb.mant, dividend % vb.mant != 0, fpscr);
}

uint32_t sqrt(uint32_t a, uint32_t& fpscr) {
  uint32_t result;
  if (rootOnHost(a, fpscr, result)) return result;
  Value va = unpack(a, fpscr);
  if (va.isNaN()) return processNaN(a, va.kind, fpscr);
  if (va.kind == Kind::Zero) return zero(va.sign);
  if (va.sign) {
    fpscr |= kFpscrIoc;
    return kDefaultNaN;
  }
  if (va.kind == Kind::Infinity) return infinity(false);
  // The root of a 62- or 63-bit integer with an even exponent: 31 bits and
  // the remainder as sticky. The host's square root (correctly rounded)
  // only gives the first guess; the integer steps make it exact.
  normalize(va.mant, va.exp, kFracBits);
  if (va.exp & 1) {
    va.mant <<= 1;
    va.exp -= 1;
  }
  constexpr int kScale = 38;
  const uint64_t x = va.mant << kScale;
  uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
  while (root * root > x) --root;
  while ((root + 1) * (root + 1) <= x) ++root;
  return roundSingle(false, (va.exp - kScale) / 2, root, root * root != x, fpscr);
}

uint32_t mulAdd(uint32_t addend, uint32_t a, uint32_t b, uint32_t& fpscr) {
  const Value vc = unpack(addend, fpscr), va = unpack(a, fpscr), vb = unpack(b, fpscr);
  const bool infA = va.kind == Kind::Infinity, infB = vb.kind == Kind::Infinity;
  const bool zeroA = va.kind == Kind::Zero, zeroB = vb.kind == Kind::Zero;
  const bool infTimesZero = (infA && zeroB) || (zeroA && infB);
  uint32_t result;
  const Value v[] = {vc, va, vb};
  const uint32_t bits[] = {addend, a, b};
  if (processNaNs(v, bits, 3, fpscr, result)) {
    // A quiet NaN addend does not hide an invalid product.
    if (vc.kind == Kind::QNaN && infTimesZero) {
      fpscr |= kFpscrIoc;
      return kDefaultNaN;
    }
    return result;
  }
  const bool signP = va.sign != vb.sign;
  const bool infP = infA || infB, zeroP = zeroA || zeroB;
  const bool infC = vc.kind == Kind::Infinity, zeroC = vc.kind == Kind::Zero;
  if (infTimesZero || (infC && infP && vc.sign != signP)) {
    fpscr |= kFpscrIoc;
    return kDefaultNaN;
  }
  if (infC) return infinity(vc.sign);
  if (infP) return infinity(signP);
  if (zeroC && zeroP) return vc.sign == signP ? zero(vc.sign) : zero(roundingOf(fpscr) == Rounding::MinusInfinity);
  if (zeroP) return roundSingle(vc.sign, vc.exp, vc.mant, false, fpscr);
  const uint64_t product = va.mant * vb.mant;
  if (zeroC) return roundSingle(signP, va.exp + vb.exp, product, false, fpscr);
  return sumFinite(vc.sign, vc.exp, vc.mant, signP, va.exp + vb.exp, product, fpscr);
}

uint32_t compare(uint32_t a, uint32_t b, bool quietNaNRaises, uint32_t& fpscr) {
  const Value va = unpack(a, fpscr), vb = unpack(b, fpscr);
  if (va.isNaN() || vb.isNaN()) {
    if (va.kind == Kind::SNaN || vb.kind == Kind::SNaN || quietNaNRaises) fpscr |= kFpscrIoc;
    return kFpscrC | kFpscrV;  // unordered
  }
  // Magnitudes ordered as their encodings are, with flushed denormals as 0.
  auto ordered = [](const Value& v, uint32_t bits) -> int64_t {
    const int64_t magnitude = v.kind == Kind::Zero ? 0 : static_cast<int64_t>(bits & ~kSignBit);
    return v.sign ? -magnitude : magnitude;
  };
  const int64_t x = ordered(va, a), y = ordered(vb, b);
  if (x == y) return kFpscrZ | kFpscrC;
  return x < y ? kFpscrN : kFpscrC;
}

uint32_t toFixed(uint32_t a, unsigned bits, unsigned fractionBits, bool isUnsigned, bool roundTowardZero,
                 uint32_t& fpscr) {
  const Value v = unpack(a, fpscr);
  const Rounding rm = roundTowardZero ? Rounding::Zero : roundingOf(fpscr);
  const int64_t max = isUnsigned ? (int64_t{1} << bits) - 1 : (int64_t{1} << (bits - 1)) - 1;
  const int64_t min = isUnsigned ? 0 : -(int64_t{1} << (bits - 1));
  int64_t value = 0;
  bool overflow = false, inexact = false;
  if (v.isNaN()) {
    overflow = true;  // the value 0, and invalid
  } else if (v.kind == Kind::Infinity) {
    value = v.sign ? min : max;
    overflow = true;
  } else if (v.kind == Kind::Finite) {
    // The magnitude scaled by 2^fractionBits, split at the binary point. A
    // scale beyond 16 puts a normal's 24 bits at 2^40 or more: saturated
    // whatever the rounding.
    constexpr int kSaturatingScale = 16;
    const int scale = v.exp + static_cast<int>(fractionBits);
    bool half = false, below = false;
    uint64_t magnitude =
        scale > kSaturatingScale ? uint64_t{1} << 40 : shiftRight(v.mant, -scale, half, below);
    inexact = half || below;
    bool roundUp = false;
    switch (rm) {
      case Rounding::Nearest: roundUp = half && (below || (magnitude & 1)); break;
      case Rounding::PlusInfinity: roundUp = inexact && !v.sign; break;
      case Rounding::MinusInfinity: roundUp = inexact && v.sign; break;
      case Rounding::Zero: break;
    }
    magnitude += roundUp ? 1 : 0;
    const int64_t signedValue = v.sign ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    value = signedValue < min ? min : signedValue > max ? max : signedValue;
    overflow = value != signedValue;
  }
  if (overflow)
    fpscr |= kFpscrIoc;
  else if (inexact)
    fpscr |= kFpscrIxc;
  const uint32_t result = static_cast<uint32_t>(value);
  if (bits == 16) return isUnsigned ? (result & 0xFFFF) : static_cast<uint32_t>(static_cast<int16_t>(result));
  return result;
}

uint32_t fromFixed(uint32_t value, unsigned bits, unsigned fractionBits, bool isUnsigned, uint32_t& fpscr) {
  int64_t v;
  if (bits == 16)
    v = isUnsigned ? static_cast<int64_t>(value & 0xFFFF) : static_cast<int16_t>(value);
  else
    v = isUnsigned ? static_cast<int64_t>(value) : static_cast<int32_t>(value);
  if (v == 0) return 0;
  const bool sign = v < 0;
  return roundSingle(sign, -static_cast<int>(fractionBits), static_cast<uint64_t>(sign ? -v : v), false, fpscr);
}

uint16_t singleToHalf(uint32_t a, uint32_t& fpscr) {
  const Value v = unpack(a, fpscr);
  const bool alternative = (fpscr & kFpscrAhp) != 0;
  const uint16_t signBit = v.sign ? 0x8000 : 0;
  if (v.isNaN()) {
    if (v.kind == Kind::SNaN || alternative) fpscr |= kFpscrIoc;
    if (alternative) return signBit;
    if (fpscr & kFpscrDn) return kHalfDefaultNaN;
    return static_cast<uint16_t>(signBit | 0x7E00 | ((a >> 13) & 0x1FF));
  }
  if (v.kind == Kind::Infinity) {
    if (!alternative) return signBit | 0x7C00;
    fpscr |= kFpscrIoc;
    return signBit | 0x7FFF;
  }
  if (v.kind == Kind::Zero) return signBit;
  return static_cast<uint16_t>(roundTo<kHalf>(v.sign, v.exp, v.mant, false, fpscr, roundingOf(fpscr), alternative));
}

uint32_t halfToSingle(uint16_t h, uint32_t& fpscr) {
  const bool sign = (h & 0x8000) != 0;
  const int exp = (h >> 10) & 0x1F;
  const uint32_t frac = h & 0x3FF;
  if (exp == 0x1F && !(fpscr & kFpscrAhp)) {
    if (frac == 0) return infinity(sign);
    const bool signalling = (frac & 0x200) == 0;
    if (signalling) fpscr |= kFpscrIoc;
    if (fpscr & kFpscrDn) return kDefaultNaN;
    return zero(sign) | kInfinity | kQuietBit | ((frac & 0x1FF) << 13);
  }
  if (exp == 0 && frac == 0) return zero(sign);
  // Every half-precision number is a normal single: exact.
  const uint64_t mant = exp == 0 ? frac : frac | (1u << kHalfFracBits);
  return roundSingle(sign, (exp == 0 ? 1 : exp) - kHalfBias - kHalfFracBits, mant, false, fpscr);
}

}  // namespace tm4c::vfp
