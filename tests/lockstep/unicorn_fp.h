#pragma once
// Unicorn's Cortex-M4 as the reference for the FP lockstep: a machine state
// loaded, one instruction run, the state read back.
#include <unicorn/unicorn.h>

#include <string>

#include "fp_machine.h"

namespace tm4c::lockstep {

class UnicornFp {
 public:
  UnicornFp();
  ~UnicornFp();
  UnicornFp(const UnicornFp&) = delete;
  UnicornFp& operator=(const UnicornFp&) = delete;

  enum class Outcome { Done, Undefined, Fault, Other };
  // Runs the 32-bit instruction at kCodeAddress from `state`, which holds
  // the state after it when Done; otherwise `error` says what stopped it.
  Outcome step(uint32_t insn, FpMachine& state, std::string& error);

 private:
  void load(const FpMachine& state);
  void store(FpMachine& state);
  static void onInterrupt(uc_engine* uc, uint32_t number, void* self);

  uc_engine* uc_ = nullptr;
  int exception_ = -1;
};

}  // namespace tm4c::lockstep
