#include "exceptions.h"

#include <iterator>

#include <unicorn/unicorn.h>

#include "cpu/core_reports.h"

namespace tm4c {

namespace {

// EXC_RETURN: 0xFFFFFFE1 is handler mode, main stack, extended frame; bit 3
// returns to thread mode, bit 2 to the process stack, bit 4 says the frame
// is the basic one. The six values: F1, F9, FD and E1, E9, ED.
constexpr uint32_t kExcReturnExtendedToHandler = 0xFFFFFFE1;
constexpr uint32_t kExcReturnThread = 1u << 3, kExcReturnProcessStack = 1u << 2, kExcReturnBasicFrame = 1u << 4;
constexpr uint32_t kExcReturnFixedBits = 0xFFFFFFE0;
constexpr uint32_t kExcReturnModeMask = 0xF;
constexpr uint32_t kExcReturnToHandler = 0x1, kExcReturnToThreadMain = 0x9, kExcReturnToThreadProcess = 0xD;

constexpr uint32_t kXpsrThumb = 1u << 24;
constexpr uint32_t kXpsrFlags = 0xF8000000;  // N Z C V Q
constexpr uint32_t kXpsrStackAligned = 1u << 9;
constexpr uint32_t kXpsrItLow = 0x06000000;   // IT[1:0]
constexpr uint32_t kXpsrItHigh = 0x0000FC00;  // IT[7:2]
constexpr uint32_t kXpsrIpsrMask = 0x1FF;
constexpr uint32_t kControlNpriv = 1u << 0;
constexpr uint32_t kControlSpsel = 1u << 1;
constexpr uint32_t kControlFpca = 1u << 2;
constexpr uint32_t kFrameWords = 8;
constexpr uint32_t kFrameReturnAddressWord = 6;
// The extended frame: the basic one, then S0-S15, FPSCR and a reserved word.
constexpr uint32_t kExtendedFrameWords = 26;
constexpr uint32_t kFpStateWords = 17;  // S0-S15 and FPSCR

}  // namespace

bool Exceptions::inItBlock() const { return core_.reg(UC_ARM_REG_XPSR) & (kXpsrItLow | kXpsrItHigh); }

int Exceptions::next() const {
  return nvic_.nextToTake(core_.reg(UC_ARM_REG_PRIMASK) & 1, static_cast<uint8_t>(core_.reg(UC_ARM_REG_BASEPRI)),
                          core_.reg(UC_ARM_REG_FAULTMASK) & 1);
}

void Exceptions::takePending() {
  if (!nvic_.anythingPending() || inItBlock()) return;
  int exception = next();
  if (!exception) return;
  if (stillEntering()) {
    arriveLate(exception);
    return;
  }
  enter(exception, core_.pc());
}

bool Exceptions::stillEntering() const {
  return entered_.exception != 0 && !active_.empty() && active_.back() == entered_.exception &&
         clock_.cycles() == entered_.endCycle && core_.pc() == entered_.handler;
}

// A higher-priority exception that arrives while another is being entered
// is taken instead, on the frame already stacked; the first one stays
// pending and follows by tail-chaining.
void Exceptions::arriveLate(int exception) {
  const int displaced = active_.back();
  uint32_t handler = 0;
  if (!handlerOf(exception, handler)) return;
  nvic_.returnToPending(displaced);
  nvic_.acknowledge(exception);
  active_.back() = exception;
  core_.setReg(UC_ARM_REG_XPSR, (core_.reg(UC_ARM_REG_XPSR) & ~kXpsrIpsrMask) | static_cast<uint32_t>(exception));
  core_.setPc(handler);
  core_.redirect(handler);
  entered_ = Entered{exception, clock_.cycles(), handler};
  ++taken_;
  core_.entered(exception, stackedReturnAddress(core_.reg(UC_ARM_REG_LR)));
}

// The frame is on the stack `excReturn` names; in handler mode SP is the
// main stack pointer.
uint32_t Exceptions::stackedReturnAddress(uint32_t excReturn) const {
  uint32_t address = 0;
  const int stack = (excReturn & kExcReturnProcessStack) ? UC_ARM_REG_PSP : UC_ARM_REG_SP;
  core_.readMemory(core_.reg(stack) + kFrameReturnAddressWord * 4, &address, 4);
  return address;
}

bool Exceptions::handlerOf(int exception, uint32_t& handler) {
  uint32_t vector = 0;
  core_.readMemory(nvic_.vtor() + 4 * static_cast<uint32_t>(exception), &vector, 4);
  if (!(vector & 1)) {
    core_.halt("vector " + std::to_string(exception) + " is " + hex32(vector) +
               ": no Thumb handler there (a reserved or empty slot of the vector table)");
    return false;
  }
  handler = vector & ~1u;
  return true;
}

// ARMv7-M PushStack and ExceptionTaken. The frame goes on the stack in use:
// the process stack from thread mode with CONTROL.SPSEL, else the main one.
// With CONTROL.FPCA it is the extended frame: S0-S15 and FPSCR stacked at
// once (17 cycles more) or, with FPCCR.LSPEN, only their space reserved and
// FPCAR pointed at it. The handler runs on the main stack, privileged, with
// no FP context of its own (SPSEL and FPCA clear).
void Exceptions::enter(int exception, uint32_t returnAddress) {
  // The frame's first six words, then what decides where it goes.
  static constexpr int kRead[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,   UC_ARM_REG_R3,     UC_ARM_REG_R12,
                                  UC_ARM_REG_LR,  UC_ARM_REG_SP, UC_ARM_REG_XPSR, UC_ARM_REG_CONTROL};
  uint32_t words[std::size(kRead)];
  core_.regs(kRead, words, std::size(kRead));
  const uint32_t sp = words[6];  // the stack in use
  const uint32_t xpsr = words[7];
  const uint32_t control = words[8];
  const bool threadMode = active_.empty();
  const bool processStack = threadMode && (control & kControlSpsel);
  const bool fpFrame = control & kControlFpca;
  uint32_t frame = sp - (fpFrame ? kExtendedFrameWords : kFrameWords) * 4;
  const bool padded = frame & 4;
  frame &= ~7u;
  words[6] = returnAddress & ~1u;
  words[7] = (xpsr & ~kXpsrStackAligned) | (padded ? kXpsrStackAligned : 0);
  static_assert(kFrameWords == 8, "R0-R3, R12, LR, return address, xPSR");
  uint64_t cycles = kEntryCycles;
  bool stacked = core_.tryWrite(frame, words, kFrameWords * 4);
  if (stacked && fpFrame) {
    const uint32_t fpState = frame + kFrameWords * 4;
    if (nvic_.lazyStacking()) {
      nvic_.allocateLazyFrame(fpState, threadMode && (control & kControlNpriv), threadMode, executionPriority());
    } else {
      stacked = writeFpState(fpState);
      cycles += kFpStateCycles;
    }
  }
  if (!stacked) {
    core_.halt("stacking for exception " + std::to_string(exception) + " failed: the frame at " + hex32(frame) +
               " is outside RAM (stack overflow?)");
    return;
  }
  uint32_t handler = 0;
  if (!handlerOf(exception, handler)) return;
  // Handler mode first: the processor's SP becomes the main stack pointer,
  // the process stack pointer stays in PSP.
  const int written[] = {UC_ARM_REG_XPSR, processStack ? UC_ARM_REG_PSP : UC_ARM_REG_SP, UC_ARM_REG_LR};
  const uint32_t values[] = {(xpsr & kXpsrFlags) | kXpsrThumb | static_cast<uint32_t>(exception), frame,
                             kExcReturnExtendedToHandler | (threadMode ? kExcReturnThread : 0) |
                                 (processStack ? kExcReturnProcessStack : 0) | (fpFrame ? 0 : kExcReturnBasicFrame)};
  core_.setRegs(written, values, std::size(written));
  setControl(control, control & kControlNpriv);
  startHandler(exception, handler, cycles, returnAddress);
}

// ARMv7-M ExceptionReturn and PopStack. EXC_RETURN names the mode, the stack
// and the frame to return to; a value that is none of the six, or one that
// contradicts the exceptions still active, is a usage fault (INVPC) taken
// with the returning exception still active.
void Exceptions::returnFrom(uint32_t excReturn) {
  if (active_.empty()) {
    core_.halt("exception return (" + hex32(excReturn) + ") from thread mode");
    return;
  }
  const uint32_t mode = excReturn & kExcReturnModeMask;
  const bool known = (excReturn & kExcReturnFixedBits) == kExcReturnFixedBits &&
                     (mode == kExcReturnToHandler || mode == kExcReturnToThreadMain || mode == kExcReturnToThreadProcess);
  const bool toThread = excReturn & kExcReturnThread;
  const bool nested = active_.size() > 1;
  if (!known || toThread == nested) {
    nvic_.recordUsageFault(Nvic::kCfsrInvPc);
    fault(Nvic::kUsageFault, "exception return to " + hex32(excReturn) +
                                 (!known  ? ", none of the six EXC_RETURN values"
                                  : nested ? ": thread mode while other exceptions are active"
                                           : ": handler mode with no exception to go back to"));
    return;
  }
  const bool processStack = excReturn & kExcReturnProcessStack;
  const bool fpFrame = !(excReturn & kExcReturnBasicFrame);
  int exception = active_.back();
  active_.pop_back();
  nvic_.complete(exception);
  // Every exception return but NMI's clears FAULTMASK.
  if (exception != Nvic::kNmi) core_.setReg(UC_ARM_REG_FAULTMASK, 0);
  // An exception that can preempt the code being returned to is taken at
  // once, on the same frame (tail-chained).
  if (const int chained = next()) {
    tailChain(chained, excReturn);
    return;
  }
  // Still in handler mode: SP is the main stack pointer, PSP the process one.
  const int stack = processStack ? UC_ARM_REG_PSP : UC_ARM_REG_SP;
  const int read[] = {stack, UC_ARM_REG_CONTROL};
  uint32_t now[std::size(read)];
  core_.regs(read, now, std::size(read));
  const uint32_t sp = now[0], control = now[1];
  uint32_t words[kFrameWords];
  if (!core_.tryRead(sp, words, sizeof words)) {
    core_.halt("unstacking from " + hex32(sp) + " failed: the stack pointer left RAM");
    return;
  }
  uint64_t cycles = kReturnCycles;
  if (fpFrame) {
    if (nvic_.lazyStatePending()) {
      nvic_.lazyStatePreserved();  // never stacked: the registers still hold the state
    } else {
      readFpState(sp + kFrameWords * 4);
      cycles += kFpStateCycles;
    }
  }
  const uint32_t xpsr = words[7];
  const uint32_t frameBytes = (fpFrame ? kExtendedFrameWords : kFrameWords) * 4;
  const int restored[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                          UC_ARM_REG_R12, UC_ARM_REG_LR, stack};
  const uint32_t values[] = {words[0], words[1], words[2], words[3], words[4], words[5],
                             sp + frameBytes + ((xpsr & kXpsrStackAligned) ? 4 : 0)};
  core_.setRegs(restored, values, std::size(restored));
  setControl(control, (control & kControlNpriv) | (processStack ? kControlSpsel : 0) | (fpFrame ? kControlFpca : 0));
  // Thread mode on the process stack makes the processor's SP the PSP.
  const uint32_t ipsr = toThread ? 0 : static_cast<uint32_t>(active_.back());
  core_.setReg(UC_ARM_REG_XPSR, (xpsr & ~(kXpsrIpsrMask | kXpsrStackAligned)) | kXpsrThumb | ipsr);
  core_.setPc(words[kFrameReturnAddressWord]);
  clock_.advance(cycles);
  core_.redirect(words[kFrameReturnAddressWord] & ~1u);
}

// S0-S15 and FPSCR as the extended frame holds them from `address`.
bool Exceptions::writeFpState(uint32_t address) {
  uint32_t state[kFpStateWords];
  for (int d = 0; d < 8; ++d) {
    const uint64_t pair = core_.reg64(UC_ARM_REG_D0 + d);  // D<n> is S<2n+1>:S<2n>
    state[2 * d] = static_cast<uint32_t>(pair);
    state[2 * d + 1] = static_cast<uint32_t>(pair >> 32);
  }
  state[16] = core_.reg(UC_ARM_REG_FPSCR);
  return core_.tryWrite(address, state, sizeof state);
}

void Exceptions::readFpState(uint32_t address) {
  uint32_t state[kFpStateWords];
  if (!core_.tryRead(address, state, sizeof state)) return;
  for (int d = 0; d < 8; ++d)
    core_.setReg64(UC_ARM_REG_D0 + d, uint64_t(state[2 * d]) | (uint64_t(state[2 * d + 1]) << 32));
  core_.setReg(UC_ARM_REG_FPSCR, state[16]);
}

uint64_t Exceptions::preserveFpState() {
  if (!nvic_.lazyStatePending()) return 0;
  if (!writeFpState(nvic_.fpcar())) {
    core_.halt("lazy floating-point state preservation to " + hex32(nvic_.fpcar()) + " failed: FPCAR is outside RAM");
    return 0;
  }
  nvic_.lazyStatePreserved();
  return kFpStateCycles;
}

// CONTROL is written only when it changes (each write goes through the
// processor model's MSR helper; most entries and returns leave it as it is).
void Exceptions::setControl(uint32_t now, uint32_t value) {
  if (value != now) core_.setReg(UC_ARM_REG_CONTROL, value);
}

int Exceptions::executionPriority() const {
  return nvic_.executionPriority(core_.reg(UC_ARM_REG_PRIMASK) & 1,
                                 static_cast<uint8_t>(core_.reg(UC_ARM_REG_BASEPRI)),
                                 core_.reg(UC_ARM_REG_FAULTMASK) & 1);
}

bool Exceptions::privileged() const {
  return !active_.empty() || !(core_.reg(UC_ARM_REG_CONTROL) & kControlNpriv);
}

void Exceptions::tailChain(int exception, uint32_t excReturn) {
  uint32_t handler = 0;
  if (!handlerOf(exception, handler)) return;
  core_.setReg(UC_ARM_REG_LR, excReturn);
  const uint32_t control = core_.reg(UC_ARM_REG_CONTROL);
  setControl(control, control & kControlNpriv);  // no FP context of its own
  core_.setReg(UC_ARM_REG_XPSR, (core_.reg(UC_ARM_REG_XPSR) & ~kXpsrIpsrMask) | static_cast<uint32_t>(exception));
  startHandler(exception, handler, kTailChainCycles, stackedReturnAddress(excReturn));
}

// The handler's first instruction runs `cycles` after the exception was
// taken (entry or tail-chain).
void Exceptions::startHandler(int exception, uint32_t handler, uint64_t cycles, uint32_t returnAddress) {
  core_.setPc(handler);
  nvic_.acknowledge(exception);
  active_.push_back(exception);
  clock_.advance(cycles);
  core_.redirect(handler);
  entered_ = Entered{exception, clock_.cycles(), handler};
  ++taken_;
  core_.entered(exception, returnAddress);
}

// A synchronous exception that is disabled or cannot preempt the execution
// priority (the masks included) becomes a hard fault (HFSR.FORCED); one the
// hard fault cannot preempt either locks the processor up.
void Exceptions::fault(int exception, const std::string& why) {
  if (!why.empty()) errors_.guestError(why + " at " + hex32(core_.pc()));
  int target = exception;
  const int current = executionPriority();
  if (exception != Nvic::kHardFault && (!nvic_.isEnabled(exception) || nvic_.priority(exception) >= current)) {
    target = Nvic::kHardFault;
    nvic_.recordForcedHardFault();
  }
  if (nvic_.priority(target) >= current) {
    const int running = this->current();
    core_.halt("lockup: a fault inside " + std::string(running == Nvic::kHardFault ? "the hard fault handler"
                                                       : running                   ? "an exception handler"
                                                                                   : "code with FAULTMASK set") +
               " that cannot be escalated further");
    return;
  }
  nvic_.setPending(target);
  enter(target, core_.pc());
}

}  // namespace tm4c
