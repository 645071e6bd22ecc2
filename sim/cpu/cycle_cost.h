// Cycle cost of Thumb-2 code on the Cortex-M4, from the processor's
// documented instruction timing, computed once per translated block.
//
// Branch costs here are the not-taken cost; the processor model adds the
// pipeline refill (P = 1) when the next block does not follow on, so a taken
// branch costs 1 + P. With that, the delay loop `subs r0, #1; bne` takes
// 3 cycles a pass.
//
// Caveat: memory is taken as zero-wait-state (the flash prefetch buffer and
// its wait states are not modelled), load pipelining is ignored, and
// division takes a fixed time in the middle of its 2-12 cycle range.
#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tm4c {

struct BlockCost {
  uint32_t cycles = 0;
  uint32_t instructions = 0;
  bool selfLoop = false;  // a lone branch to itself: the processor is parked
  // No store, no exception-raising, coprocessor or floating-point
  // instruction, nothing undecodable: a pass through such blocks changes
  // only the core registers.
  bool storeFree = false;
  // A countdown `subs rN, #step; bne <this block>`: N and step (0: not one).
  uint8_t countdownRegister = 0;
  uint32_t countdownStep = 0;
};

class CycleCost {
 public:
  static constexpr uint32_t kPipelineRefill = 1;

  CycleCost();
  ~CycleCost();
  CycleCost(const CycleCost&) = delete;
  CycleCost& operator=(const CycleCost&) = delete;

  BlockCost block(const uint8_t* code, size_t size, uint32_t address) const;
  // One line of disassembly, for traces and fault reports.
  std::string disassemble(const uint8_t* code, size_t size, uint32_t address) const;

 private:
  uint32_t cost(const cs_insn& insn) const;
  csh handle_ = 0;
};

}  // namespace tm4c
