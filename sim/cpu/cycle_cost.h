// Cycle cost of Thumb-2 code on the Cortex-M4, from the processor's
// documented instruction timing (zero wait states), computed once per
// translated block.
//
// Branch costs here are the not-taken cost; the processor model adds the
// pipeline refill (P = 1) when the next block does not follow on, so a taken
// branch costs 1 + P. With that, the delay loop `subs r0, #1; bne` takes
// 3 cycles a pass.
//
// Loads are pipelined as the processor does: a single load or store right
// after a single load costs one cycle less (a load 1, a store with register
// offset 1), unless its address needs the register the load wrote. LDRD,
// STRD, LDM, STM and loads to PC never pipeline.
//
// Caveat: the flash prefetch buffer and its wait states are not modelled;
// P is always 1 (the processor takes 1 to 3 cycles, by the target's
// alignment and width); the one-cycle stall of an address that the
// instruction before computed is not modelled; division takes a fixed
// 7 cycles (the processor takes 2 to 12, by the operands' values, which are
// unknown when a block is costed); MSR and MRS take 2 cycles and CPSID and
// CPSIE 1 (the processor takes 1 or 2).
#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/cycle_table.h"

namespace tm4c {

struct BlockCost {
  uint32_t cycles = 0;
  uint32_t instructions = 0;
  bool selfLoop = false;  // a lone branch to itself: the processor is parked
  // Per halfword of the block, for the instruction that starts there: the
  // cycles from the block's first instruction to the end of that
  // instruction, where its data access completes. A peripheral sees the
  // access at that cycle.
  std::vector<uint16_t> doneAt;
  // Halfword index of the first floating-point (CP10/CP11) instruction, or
  // -1: it faults when CPACR leaves the FPU off.
  int firstFp = -1;
  // The block ends in a branch that is always taken (B, BL, BX, a load or
  // pop of PC...): what runs next pays the refill even at the next address.
  bool alwaysBranches = false;
  // No store, no exception-raising, coprocessor, floating-point or
  // special-register write (MSR, CPS), nothing undecodable: a pass through
  // such blocks changes only R0-R12, SP, LR and the xPSR.
  bool storeFree = false;
  // A countdown `subs rN, #step; bne <this block>`: N and step (0: not one).
  uint8_t countdownRegister = 0;
  uint32_t countdownStep = 0;
};

class CycleCost {
 public:
  static constexpr uint32_t kPipelineRefill = cycles::kPipelineRefill;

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
