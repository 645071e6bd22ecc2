#pragma once
// Single-precision arithmetic of the FPv4-SP unit, as the ARMv7-M
// architecture defines it (FPUnpack, FPRound, FPProcessNaNs and the
// operations built on them), done on integers so that every rounding mode,
// flush-to-zero, default NaN and cumulative exception flag of FPSCR is exact
// and independent of the host's floating-point unit.
//
// Every function takes the FPSCR value in force and ORs the exception flags
// the operation raises into it; the unit has no trap enables, so no
// exception does more than set its flag.
#include <cstdint>

namespace tm4c::vfp {

// FPSCR, by its architectural field names.
constexpr uint32_t kFpscrN = 1u << 31;
constexpr uint32_t kFpscrZ = 1u << 30;
constexpr uint32_t kFpscrC = 1u << 29;
constexpr uint32_t kFpscrV = 1u << 28;
constexpr uint32_t kFpscrAhp = 1u << 26;  // alternative half-precision format
constexpr uint32_t kFpscrDn = 1u << 25;   // default NaN mode
constexpr uint32_t kFpscrFz = 1u << 24;   // flush-to-zero mode
constexpr unsigned kFpscrRModeShift = 22; // rounding mode, 2 bits
constexpr uint32_t kFpscrIdc = 1u << 7;   // input denormal (flushed)
constexpr uint32_t kFpscrIxc = 1u << 4;   // inexact
constexpr uint32_t kFpscrUfc = 1u << 3;   // underflow
constexpr uint32_t kFpscrOfc = 1u << 2;   // overflow
constexpr uint32_t kFpscrDzc = 1u << 1;   // division by zero
constexpr uint32_t kFpscrIoc = 1u << 0;   // invalid operation
// The bits VMSR can write; the rest read as zero.
constexpr uint32_t kFpscrWritable = 0xF7C0009Fu;

enum class Rounding : uint32_t { Nearest = 0, PlusInfinity = 1, MinusInfinity = 2, Zero = 3 };

constexpr uint32_t kDefaultNaN = 0x7FC00000u;

uint32_t add(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t sub(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t mul(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t div(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t sqrt(uint32_t a, uint32_t& fpscr);
// addend + a * b, rounded once.
uint32_t mulAdd(uint32_t addend, uint32_t a, uint32_t b, uint32_t& fpscr);
// The NZCV bits (31:28) of a comparison; quietNaNRaises: VCMPE.
uint32_t compare(uint32_t a, uint32_t b, bool quietNaNRaises, uint32_t& fpscr);

// Float to an integer of `bits` bits (16 or 32) scaled by 2^fractionBits,
// saturated, returned sign- or zero-extended to 32 bits.
uint32_t toFixed(uint32_t a, unsigned bits, unsigned fractionBits, bool isUnsigned, bool roundTowardZero,
                 uint32_t& fpscr);
// An integer of `bits` bits (16 or 32, in the low bits of `value`) divided
// by 2^fractionBits, rounded as FPSCR says.
uint32_t fromFixed(uint32_t value, unsigned bits, unsigned fractionBits, bool isUnsigned, uint32_t& fpscr);

uint16_t singleToHalf(uint32_t a, uint32_t& fpscr);
uint32_t halfToSingle(uint16_t h, uint32_t& fpscr);

}  // namespace tm4c::vfp
