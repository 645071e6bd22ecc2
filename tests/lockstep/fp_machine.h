#pragma once
// What the FP lockstep compares after every instruction: the core registers
// an FP instruction can touch, the APSR flags, the FP registers and FPSCR,
// and a window of SRAM the loads and stores use.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>

#include "cpu/vfp.h"

namespace tm4c::lockstep {

// The only memory either side has: a page of code (the instruction, zeros
// around it, for literal loads) and a page of SRAM, compared whole.
constexpr uint32_t kCodeAddress = 0x00001000;  // where each instruction runs
constexpr uint32_t kCodePage = 0x1000;
constexpr uint32_t kRamBase = 0x20000000;
constexpr uint32_t kRamWindow = 0x1000;

struct FpMachine {
  std::array<uint32_t, 15> r{};  // R0-R14
  uint32_t nzcv = 0;             // APSR bits 31:28
  vfp::FpRegs fp{};
  std::array<uint8_t, kRamWindow> ram{};

  bool operator==(const FpMachine& o) const {
    return r == o.r && nzcv == o.nzcv && fp.fpscr == o.fp.fpscr &&
           std::equal(std::begin(fp.s), std::end(fp.s), std::begin(o.fp.s)) && ram == o.ram;
  }
};

// The machine before the instruction and both after it, side by side, each
// register or word the two disagree on marked.
std::string describeDifference(const FpMachine& before, const FpMachine& model, const FpMachine& reference);

}  // namespace tm4c::lockstep
