// The Cortex-M4's integer core: fetches, decodes (once, through the decode
// cache) and executes Thumb-2 instructions one at a time, each charged its
// cycles from the instruction timing table (cycle_table.h). The exception
// model, the NVIC and the peripherals are outside: what the core cannot
// finish on its own (a fault, SVC, BKPT, WFI, an exception return) it stops
// at and reports as a Trap, with the architectural state left as the
// exception entry needs it.
//
// Time: an instruction costs its table cycles; a taken branch or any write
// of the PC adds the pipeline refill; a single load or store right after a
// single load costs one cycle less unless its address needs the loaded
// register. An instruction an IT block skips costs 1. A data access
// happens at accessCycle(): the cycle its instruction completes.
//
// Memory: flash and SRAM given to mapMemory() are read and written
// directly; everything else goes through the Bus. Unaligned word and
// halfword accesses are done bytewise unless CCR.UNALIGN_TRP is set; LDM,
// STM, LDRD, STRD, LDREX and STREX always fault on an unaligned address.
//
// Exclusives: the local monitor is open after LDREX; STREX succeeds while
// it is, whatever its address, and closes it; CLREX, exception entry and
// return (clearExclusive()) close it.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/decode_cache.h"
#include "cpu/decoded.h"
#include "cpu/vfp.h"

namespace tm4c {

// The architectural registers of the core.
struct CoreState {
  static constexpr uint32_t kControlNpriv = 1u << 0;  // thread mode unprivileged
  static constexpr uint32_t kControlSpsel = 1u << 1;  // thread mode on the process stack
  static constexpr uint32_t kControlFpca = 1u << 2;   // a floating-point context is active

  uint32_t r[16] = {};  // R13 is the stack pointer in use, R15 the address of the next instruction
  bool n = false, z = false, c = false, v = false, q = false;
  uint8_t ge = 0;       // APSR.GE[3:0]
  uint8_t it = 0;       // EPSR ITSTATE: firstcond:mask, 0 outside an IT block
  bool thumb = true;    // EPSR.T
  uint32_t ipsr = 0;    // the exception running, 0 in thread mode
  uint32_t primask = 0, faultmask = 0, basepri = 0, control = 0;
  uint32_t otherSp = 0;  // the stack pointer not in use (PSP while R13 is MSP, and the reverse)

  bool inItBlock() const { return (it & 0xF) != 0; }
  bool privileged() const { return ipsr != 0 || !(control & kControlNpriv); }
  bool onProcessStack() const { return ipsr == 0 && (control & kControlSpsel); }
  uint32_t msp() const { return onProcessStack() ? otherSp : r[13]; }
  uint32_t psp() const { return onProcessStack() ? r[13] : otherSp; }
  void setMsp(uint32_t value) { (onProcessStack() ? otherSp : r[13]) = value; }
  void setPsp(uint32_t value) { (onProcessStack() ? r[13] : otherSp) = value; }
  // xPSR as stacked: N Z C V Q, ICI/IT, T, GE, IPSR.
  uint32_t xpsr() const;
  void setXpsr(uint32_t value);
  // Changes CONTROL.SPSEL or the mode, swapping the stack pointers as needed.
  void setControl(uint32_t value);
  void setIpsr(uint32_t exception);
};

class Executor {
 public:
  // What the core cannot reach directly: the peripherals and the rest of
  // the address space.
  class Bus {
   public:
    // false: the access faulted (the bus has recorded why); the
    // instruction is abandoned.
    virtual bool read(uint32_t address, unsigned size, uint32_t& value) = 0;
    virtual bool write(uint32_t address, unsigned size, uint32_t value) = 0;
    virtual bool fetch(uint32_t address, uint16_t& halfword) = 0;

   protected:
    ~Bus() = default;
  };

  enum class Trap : uint8_t {
    None,
    Svc,               // PC past the SVC
    Breakpoint,        // PC at the BKPT
    Undefined,         // UsageFault UNDEFINSTR, PC at the instruction
    NoCoprocessor,     // UsageFault NOCP
    InvalidState,      // UsageFault INVSTATE: EPSR.T clear
    Unaligned,         // UsageFault UNALIGNED
    DivideByZero,      // UsageFault DIVBYZERO
    BusFault,          // a data access the bus refused
    FetchFault,        // an instruction fetch the bus refused
    ExceptionReturn,   // an EXC_RETURN value (excReturn()) written to the PC in handler mode
    WaitForInterrupt,  // PC past the WFI
    WaitForEvent,      // PC past the WFE, no event was latched
  };
  static bool isFault(Trap t) { return t >= Trap::Breakpoint && t <= Trap::FetchFault; }

  // CCR and CPACR bits the core obeys.
  struct Controls {
    bool unalignedTrap = false;   // CCR.UNALIGN_TRP
    bool divideByZeroTrap = false;  // CCR.DIV_0_TRP
    bool fpEnabled = false;       // CPACR grants CP10 and CP11 at the current privilege
  };

  explicit Executor(Bus& bus) : bus_(bus) {}
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Memory the core reads and writes directly; code there is cached decoded.
  void mapMemory(uint32_t base, uint32_t size, uint8_t* data, bool writable);
  // Memory mapped with mapMemory() was changed from outside the core.
  void codeWritten(uint32_t address, uint32_t size) { cache_.written(address, size); }

  // Executes the instruction at PC (or skips it, in an IT block whose
  // condition fails) and advances cycles().
  Trap step();

  CoreState state;
  vfp::FpRegs fp{};
  Controls controls;
  uint64_t cycles() const { return cycles_; }
  void setCycles(uint64_t cycles) { cycles_ = cycles; }
  // The cycle the data access under way happens at.
  uint64_t accessCycle() const { return cycles_ + accessOffset_; }
  // The access under way is unprivileged (LDRT, STRT, or thread code without privilege).
  bool unprivilegedAccess() const { return unprivilegedAccess_; }
  uint32_t excReturn() const { return excReturn_; }
  void clearExclusive() { exclusiveOpen_ = false; }
  // Instructions executed (or skipped by an IT block) since construction.
  uint64_t instructions() const { return instructions_; }

 private:
  struct Memory {
    uint32_t base, size;
    uint8_t* data;
    bool writable;
  };
  const Decoded* decode(uint32_t pc);
  bool fetch(uint32_t address, uint16_t& halfword);
  Trap execute(const Decoded& d, uint32_t pc);
  Trap dataProcessing(const Decoded& d, uint32_t pc);
  Trap multiply(const Decoded& d);
  Trap bitOperation(const Decoded& d);
  Trap dspOperation(const Decoded& d);
  Trap memoryAccess(const Decoded& d, uint32_t pc);
  Trap multipleAccess(const Decoded& d);
  Trap exclusiveAccess(const Decoded& d);
  Trap system(const Decoded& d, uint32_t pc);
  Trap coprocessor(const Decoded& d, uint32_t pc);

  uint32_t read(unsigned n, uint32_t pc) const { return n == 15 ? pc + 4 : state.r[n]; }
  bool conditionPassed(unsigned cond) const {
    bool result;
    switch (cond >> 1) {
      case 0: result = state.z; break;
      case 1: result = state.c; break;
      case 2: result = state.n; break;
      case 3: result = state.v; break;
      case 4: result = state.c && !state.z; break;
      case 5: result = state.n == state.v; break;
      case 6: result = !state.z && state.n == state.v; break;
      default: return true;  // AL (and 0b1111, which only B's encodings can name)
    }
    return (cond & 1) ? !result : result;
  }
  void advanceIt();
  void setNz(uint32_t result) {
    state.n = result >> 31;
    state.z = result == 0;
  }
  // Writes of the PC: a branch (bit 0 ignored), and an interworking one
  // (BX, BLX, loads): bit 0 is EPSR.T, and an EXC_RETURN value in handler
  // mode returns from the exception.
  void branchTo(uint32_t address) {
    branched_ = true;
    target_ = address & ~1u;
  }
  Trap interworkingBranchTo(uint32_t address);
  void writeRegister(unsigned n, uint32_t value) {
    if (n == 15) branchTo(value);
    else state.r[n] = value;
  }

  // Data accesses: size 1, 2 or 4; `aligned` forces the alignment check.
  Trap load(uint32_t address, unsigned size, uint32_t& value, bool aligned = false);
  Trap store(uint32_t address, unsigned size, uint32_t value, bool aligned = false);
  Memory* memoryAt(uint32_t address, unsigned size) {
    for (Memory& m : memories_)
      if (address - m.base < m.size && address - m.base + size <= m.size) return &m;
    return nullptr;
  }

  Bus& bus_;
  DecodeCache cache_;
  Decoded uncached_;  // an instruction fetched from outside the cached memories
  std::vector<Memory> memories_;
  uint64_t cycles_ = 0;
  uint64_t instructions_ = 0;
  uint32_t accessOffset_ = 0;
  bool unprivilegedAccess_ = false;
  bool branched_ = false;
  uint32_t target_ = 0;
  uint32_t excReturn_ = 0;
  bool exclusiveOpen_ = false;
  bool eventLatched_ = false;
  static constexpr uint8_t kNoLoad = 0xFF;
  uint8_t loadedRegister_ = kNoLoad;  // destination of the single load just executed
};

}  // namespace tm4c
