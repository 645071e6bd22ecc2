// Unicorn's Cortex-M4 as the reference the engine is checked against: the
// same memory, stepped one instruction at a time, its state read in the
// engine's terms.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/executor.h"

namespace tm4c::lockstep {

// Code memory reaches every branch's target from streams at kStreams.
constexpr uint32_t kCodeBase = 0x00000000, kCodeSize = 0x2100000;  // read and execute only
constexpr uint32_t kStreams = 0x1000000;
constexpr uint32_t kDataBase = 0x20000000, kDataSize = 0x4000;   // 16 KiB SRAM

// The state compared after every instruction: ARMv7-M's architectural
// registers. Unicorn 2.0.1 models v8-M's CONTROL.SFPA and more; those bits
// are left out.
struct State {
  uint32_t r[16];
  uint32_t apsr;  // N Z C V Q and GE
  uint8_t it;
  bool thumb;
  uint32_t primask, basepri, faultmask, control;  // CONTROL: nPRIV and SPSEL
  uint32_t otherSp;  // the stack pointer R13 is not
  bool operator==(const State& o) const;
  std::string describe() const;
};

class Reference {
 public:
  Reference();
  ~Reference();
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  void load(uint32_t address, const void* data, size_t size);
  // Back to the processor state of construction: no exception active or pending.
  void resetProcessor();
  void setState(const State& s);
  State state() const;
  std::vector<uint8_t> data() const;
  // One instruction; the trap it raised, in the engine's terms.
  Executor::Trap step();
  // Runs until the PC reaches `address`.
  Executor::Trap runTo(uint32_t address);
  std::string error() const { return error_; }

 private:
  static void onInterrupt(uc_engine*, uint32_t intno, void* user);
  Executor::Trap run(uint32_t until, size_t count);
  uc_engine* uc_ = nullptr;
  uc_context* fresh_ = nullptr;
  Executor::Trap trap_ = Executor::Trap::None;
  std::string error_;
};

}  // namespace tm4c::lockstep
