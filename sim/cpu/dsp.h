// The DSP extension of ARMv7E-M: SIMD additions and subtractions on
// halfwords and bytes that set the APSR.GE flags, saturating arithmetic
// that sets Q, SEL, USAD8 and the halfword multiplies, as the ARMv7-M
// architecture manual's pseudocode defines them.
#pragma once

#include <cstdint>

namespace tm4c::dsp {

// The accumulating forms add nothing when Ra is 15 (the multiply-only forms).
struct Flags {
  uint8_t ge;  // APSR.GE[3:0]
  bool q;      // set (sticky) by a saturating or overflowing operation
};

// SADD16 ... UHSUB8: `variant` is hw1[6:4] (the operation) | hw2[6:4] << 3
// (S, Q, SH, U, UQ, UH). The plain signed and unsigned forms write GE.
uint32_t parallel(uint8_t variant, uint32_t n, uint32_t m, Flags& flags);

uint32_t qadd(uint32_t n, uint32_t m, Flags& flags);   // sat(m + n)
uint32_t qsub(uint32_t n, uint32_t m, Flags& flags);   // sat(m - n)
uint32_t qdadd(uint32_t n, uint32_t m, Flags& flags);  // sat(m + sat(2n))
uint32_t qdsub(uint32_t n, uint32_t m, Flags& flags);  // sat(m - sat(2n))
uint32_t sel(uint32_t n, uint32_t m, uint8_t ge);
uint32_t usad8(uint32_t n, uint32_t m);
// PKHBT (top false: Rn bottom, shifted Rm top), PKHTB (top true).
uint32_t pkh(bool top, uint32_t n, uint32_t shiftedM);

// 16 x 16 and 32 x 16 multiplies; nHigh/mHigh pick the top halfwords.
uint32_t smulxy(uint32_t n, uint32_t m, bool nHigh, bool mHigh, bool accumulate, uint32_t a, Flags& flags);
uint32_t smulwy(uint32_t n, uint32_t m, bool mHigh, bool accumulate, uint32_t a, Flags& flags);
// Dual multiplies: the two halfword products added (SMUAD, SMLAD) or
// subtracted (SMUSD, SMLSD); exchange swaps Rm's halves first.
uint32_t dualMultiply(bool subtract, uint32_t n, uint32_t m, bool exchange, bool accumulate, uint32_t a,
                      Flags& flags);
uint64_t dualMultiplyLong(bool subtract, uint32_t n, uint32_t m, bool exchange, uint64_t accumulator);
// SMMUL, SMMLA (subtract false), SMMLS (subtract true): the top word, rounded when asked.
uint32_t mostSignificantMultiply(bool subtract, uint32_t n, uint32_t m, bool accumulate, uint32_t a, bool round);

}  // namespace tm4c::dsp
