// The ARMv7-M exception model of the Cortex-M4: entry, return, tail-chaining,
// late arrival and fault escalation, with the priorities the NVIC keeps.
//
// Entry stacks the frame on the stack in use (the process stack from thread
// mode with CONTROL.SPSEL, else the main stack), aligned to 8 bytes (bit 9
// of the stacked xPSR telling), puts EXC_RETURN in LR (F1, F9, FD; E1, E9, ED
// with an extended frame) and the exception number in IPSR, and takes 12
// cycles; return unstacks in 10. With a floating-point context active
// (CONTROL.FPCA) the frame is the extended one, 26 words: with FPCCR.LSPEN
// the FP part is only reserved (FPCAR, FPCCR.LSPACT) and stacked by the
// first FP instruction that follows (preserveFpState), else stacked at once;
// either way moving S0-S15 and FPSCR costs 17 cycles, at entry, at the lazy
// preservation, or at the return that restores them. Reading of the
// Cortex-M4 TRM's 12-cycle entry and 10-cycle return: one cycle more per
// word moved. Handlers start privileged on the main stack with SPSEL and
// FPCA clear. An exception
// that can preempt the code being returned to is tail-chained on the same
// frame in 6 cycles instead. A higher-priority interrupt pended before the
// first instruction of a handler just entered is taken instead of it on the
// frame already stacked (late arrival); the one displaced stays pending. A
// fault (or an SVC) escalates to HardFault (HFSR.FORCED) when its own handler
// is disabled or cannot preempt the execution priority, and locks up when
// the hard fault cannot either. A return to an EXC_RETURN value that is not
// one of the six, or that contradicts the exceptions still active, is a
// usage fault (INVPC).
//
// Interrupts are taken only between blocks, never inside an IT block; the
// processor calls takePending() at those points.
//
// Caveat: CCR.NONBASETHRDENA is not honoured (a return to thread mode with
// exceptions still active is always INVPC); stacking or unstacking outside
// memory halts the run (no STKERR, UNSTKERR or LSPERR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/peripheral.h"
#include "cpu/nvic.h"

namespace tm4c {

class Exceptions {
 public:
  static constexpr uint32_t kEntryCycles = 12;
  static constexpr uint32_t kReturnCycles = 10;
  static constexpr uint32_t kTailChainCycles = 6;
  static constexpr uint32_t kFpStateCycles = 17;  // S0-S15 and FPSCR, a word a cycle

  // What the exception logic needs of the processor: its registers (Unicorn
  // register ids), memory for the frame, and word of where execution goes on.
  class Core {
   public:
    virtual uint32_t reg(int ucRegister) const = 0;
    virtual void setReg(int ucRegister, uint32_t value) = 0;
    virtual uint64_t reg64(int ucRegister) const = 0;  // D0-D15
    virtual void setReg64(int ucRegister, uint64_t value) = 0;
    // Several registers at once, in the order given (the frame's registers).
    virtual void regs(const int* ucRegisters, uint32_t* values, size_t count) const = 0;
    virtual void setRegs(const int* ucRegisters, const uint32_t* values, size_t count) = 0;
    virtual uint32_t pc() const = 0;
    virtual void setPc(uint32_t address) = 0;
    // Vector table reads: an address outside memory is a processor error.
    virtual void readMemory(uint32_t address, void* data, size_t size) const = 0;
    // Stacking and unstacking: false where the stack is not in memory.
    virtual bool tryRead(uint32_t address, void* data, size_t size) const = 0;
    virtual bool tryWrite(uint32_t address, const void* data, size_t size) = 0;
    virtual void halt(const std::string& why) = 0;
    // Execution goes on at `address`, not following on from the block before
    // (a handler's first instruction, or the code returned to).
    virtual void redirect(uint32_t address) = 0;
    // An exception was taken: its handler is about to run.
    virtual void entered(int exception, uint32_t returnAddress) = 0;

   protected:
    ~Core() = default;
  };

  Exceptions(Core& core, SystemClock& clock, Nvic& nvic, GuestErrors& errors)
      : core_(core), clock_(clock), nvic_(nvic), errors_(errors) {}

  // The exception running now (0 in thread mode), and how many are active.
  int current() const { return active_.empty() ? 0 : active_.back(); }
  size_t depth() const { return active_.size(); }
  uint64_t taken() const { return taken_; }
  // Back to thread mode with nothing active, as after a reset.
  void clearActive() { active_.clear(); }

  // A pending exception can be taken at this instruction boundary.
  bool canTakeNow() const { return nvic_.anythingPending() && next() != 0 && !inItBlock(); }
  // Takes the pending exception of highest priority, if it can preempt.
  void takePending();
  bool inItBlock() const;

  // Stacks a frame and starts the handler of `exception`, which returns to
  // `returnAddress`.
  void enter(int exception, uint32_t returnAddress);
  // A branch to the EXC_RETURN value `excReturn`.
  void returnFrom(uint32_t excReturn);
  // A synchronous fault at the current instruction: taken by its own
  // handler, escalated to HardFault, or a lockup (the run halts). `why`,
  // when given, is reported with the PC.
  void fault(int exception, const std::string& why);
  // Lazy state preservation, before the first FP instruction after an
  // extended frame was reserved: S0-S15 and FPSCR stacked at FPCAR. Returns
  // the cycles it took (0 when nothing was pending).
  uint64_t preserveFpState();
  // What runs now may use what CPACR grants privileged code only.
  bool privileged() const;
  int executionPriority() const;

 private:
  int next() const;
  bool stillEntering() const;
  void arriveLate(int exception);
  void tailChain(int exception, uint32_t excReturn);
  void startHandler(int exception, uint32_t handler, uint64_t cycles, uint32_t returnAddress);
  bool handlerOf(int exception, uint32_t& handler);
  uint32_t stackedReturnAddress(uint32_t excReturn) const;
  bool writeFpState(uint32_t address);
  void setControl(uint32_t now, uint32_t value);
  void readFpState(uint32_t address);

  Core& core_;
  SystemClock& clock_;
  Nvic& nvic_;
  GuestErrors& errors_;
  std::vector<int> active_;
  // The exception entered last, while its handler has run nothing yet.
  struct Entered {
    int exception = 0;
    uint64_t endCycle = 0;
    uint32_t handler = 0;
  } entered_;
  uint64_t taken_ = 0;
};

}  // namespace tm4c
