// Thumb-2 decoding for ARMv7E-M: an encoding to its Decoded form, following
// the encoding tables of the ARMv7-M architecture manual (chapter A5, 16-bit
// and 32-bit Thumb instruction encoding). Encodings the architecture leaves
// UNDEFINED, and the ones the Cortex-M4 does not implement (ARM state, BLX
// immediate, SRS/RFE, coprocessors other than the FPU's CP10/CP11), decode
// as Op::Undefined; the UNPREDICTABLE register choices decode as the
// operation they name.
#pragma once

#include <cstdint>

#include "cpu/decoded.h"

namespace tm4c {

// A first halfword of 0b11101, 0b11110 or 0b11111 starts a 32-bit instruction.
// Bits hi..lo of an encoding, as the architecture manual numbers them.
inline uint32_t bitField(uint32_t v, unsigned hi, unsigned lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

inline bool isThumb32(uint16_t firstHalfword) { return (firstHalfword >> 11) >= 0x1D; }

Decoded decodeThumb16(uint16_t hw);
Decoded decodeThumb32(uint16_t hw1, uint16_t hw2);

}  // namespace tm4c
