#pragma once
// Random FP instruction streams for the lockstep: every FPv4-SP encoding,
// operands drawn to reach the edge cases (NaNs quiet and signalling with
// their payloads, denormals, infinities, zeros of both signs, values that
// overflow, underflow or tie when rounded, the limits of the integer and
// half-precision conversions), FPSCR's rounding modes, flush-to-zero,
// default NaN and alternative half precision changed by VMSR as it goes.
// The same seed gives the same stream.
#include <cstdint>
#include <random>

#include "fp_machine.h"

namespace tm4c::lockstep {

class FpProgram {
 public:
  explicit FpProgram(uint64_t seed) : rng_(seed) {}

  // A fresh machine: edge values in every register, a random FPSCR.
  void initialise(FpMachine& m);
  // The next instruction; its base register, VMSR's source or a fresh
  // operand is set in `m` first, as a preceding instruction would.
  uint32_t next(FpMachine& m);

 private:
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  bool chance(uint32_t oneIn) { return below(oneIn) == 0; }
  uint32_t edgeValue();
  uint16_t edgeHalf();
  unsigned coreRegister();
  uint32_t placeLoadStoreOne(uint32_t insn, FpMachine& m);
  uint32_t placeLoadStoreMany(uint32_t insn, bool increment, FpMachine& m);

  std::mt19937_64 rng_;
};

}  // namespace tm4c::lockstep
