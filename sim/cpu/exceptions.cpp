#include "exceptions.h"

#include <unicorn/unicorn.h>

#include "cpu/core_reports.h"

namespace tm4c {

namespace {

constexpr uint32_t kExcReturnHandler = 0xFFFFFFF1;    // back to handler mode, main stack
constexpr uint32_t kExcReturnThreadMsp = 0xFFFFFFF9;  // back to thread mode, main stack
constexpr uint32_t kExcReturnModeMask = 0xF;
constexpr uint32_t kExcReturnThreadPspBits = 0xD;

constexpr uint32_t kXpsrThumb = 1u << 24;
constexpr uint32_t kXpsrFlags = 0xF8000000;  // N Z C V Q
constexpr uint32_t kXpsrStackAligned = 1u << 9;
constexpr uint32_t kXpsrItLow = 0x06000000;   // IT[1:0]
constexpr uint32_t kXpsrItHigh = 0x0000FC00;  // IT[7:2]
constexpr uint32_t kXpsrIpsrMask = 0x1FF;
constexpr uint32_t kControlSpsel = 1u << 1;
constexpr uint32_t kControlFpca = 1u << 2;
constexpr uint32_t kFrameWords = 8;
constexpr uint32_t kFrameReturnAddressWord = 6;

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
  core_.entered(exception, stackedReturnAddress());
}

uint32_t Exceptions::stackedReturnAddress() const {
  uint32_t address = 0;
  core_.readMemory(core_.reg(UC_ARM_REG_SP) + kFrameReturnAddressWord * 4, &address, 4);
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

void Exceptions::enter(int exception, uint32_t returnAddress) {
  uint32_t control = core_.reg(UC_ARM_REG_CONTROL);
  if (control & kControlFpca) {
    core_.halt("exception " + std::to_string(exception) +
               " with a floating-point context active: the extended stack frame is not modelled");
    return;
  }
  if (active_.empty() && (control & kControlSpsel)) {
    core_.halt("exception " + std::to_string(exception) + " from code on the process stack: not modelled");
    return;
  }
  const uint32_t xpsr = core_.reg(UC_ARM_REG_XPSR);
  const uint32_t sp = core_.reg(UC_ARM_REG_SP);
  uint32_t frame = sp - kFrameWords * 4;
  const bool padded = frame & 4;
  frame &= ~7u;
  uint32_t words[kFrameWords] = {core_.reg(UC_ARM_REG_R0),  core_.reg(UC_ARM_REG_R1),
                                 core_.reg(UC_ARM_REG_R2),  core_.reg(UC_ARM_REG_R3),
                                 core_.reg(UC_ARM_REG_R12), core_.reg(UC_ARM_REG_LR),
                                 returnAddress & ~1u, (xpsr & ~kXpsrStackAligned) | (padded ? kXpsrStackAligned : 0)};
  if (!core_.tryWrite(frame, words, sizeof words)) {
    core_.halt("stacking for exception " + std::to_string(exception) + " failed: the frame at " + hex32(frame) +
               " is outside RAM (stack overflow?)");
    return;
  }
  uint32_t handler = 0;
  if (!handlerOf(exception, handler)) return;
  core_.setReg(UC_ARM_REG_SP, frame);
  core_.setReg(UC_ARM_REG_LR, active_.empty() ? kExcReturnThreadMsp : kExcReturnHandler);
  core_.setReg(UC_ARM_REG_XPSR, (xpsr & kXpsrFlags) | kXpsrThumb | static_cast<uint32_t>(exception));
  startHandler(exception, handler, kEntryCycles, returnAddress);
}

void Exceptions::returnFrom(uint32_t excReturn) {
  if (active_.empty()) {
    core_.halt("exception return (" + hex32(excReturn) + ") from thread mode");
    return;
  }
  if ((excReturn & kExcReturnModeMask) == kExcReturnThreadPspBits) {
    core_.halt("exception return to the process stack: not modelled");
    return;
  }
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
  uint32_t sp = core_.reg(UC_ARM_REG_SP);
  uint32_t words[kFrameWords];
  if (!core_.tryRead(sp, words, sizeof words)) {
    core_.halt("unstacking from " + hex32(sp) + " failed: the stack pointer left RAM");
    return;
  }
  const uint32_t xpsr = words[7];
  core_.setReg(UC_ARM_REG_R0, words[0]);
  core_.setReg(UC_ARM_REG_R1, words[1]);
  core_.setReg(UC_ARM_REG_R2, words[2]);
  core_.setReg(UC_ARM_REG_R3, words[3]);
  core_.setReg(UC_ARM_REG_R12, words[4]);
  core_.setReg(UC_ARM_REG_LR, words[5]);
  core_.setReg(UC_ARM_REG_SP, sp + kFrameWords * 4 + ((xpsr & kXpsrStackAligned) ? 4 : 0));
  uint32_t ipsr = active_.empty() ? 0 : static_cast<uint32_t>(active_.back());
  core_.setReg(UC_ARM_REG_XPSR, (xpsr & ~(kXpsrIpsrMask | kXpsrStackAligned)) | kXpsrThumb | ipsr);
  core_.setPc(words[kFrameReturnAddressWord]);
  clock_.advance(kReturnCycles);
  core_.redirect(words[kFrameReturnAddressWord] & ~1u);
}

void Exceptions::tailChain(int exception, uint32_t excReturn) {
  uint32_t handler = 0;
  if (!handlerOf(exception, handler)) return;
  core_.setReg(UC_ARM_REG_LR, excReturn);
  core_.setReg(UC_ARM_REG_XPSR, (core_.reg(UC_ARM_REG_XPSR) & ~kXpsrIpsrMask) | static_cast<uint32_t>(exception));
  startHandler(exception, handler, kTailChainCycles, stackedReturnAddress());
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

void Exceptions::fault(int exception, const std::string& why) {
  if (!why.empty()) errors_.guestError(why + " at " + hex32(core_.pc()));
  int target = exception;
  if (!nvic_.isEnabled(exception)) {
    target = Nvic::kHardFault;
    if (exception != Nvic::kHardFault) nvic_.recordForcedHardFault();
  }
  int running = current();
  if (running && nvic_.priority(running) <= nvic_.priority(target)) {
    core_.halt("lockup: a fault inside " + std::string(running == Nvic::kHardFault ? "the hard fault handler"
                                                                                  : "an exception handler") +
               " that cannot be escalated further");
    return;
  }
  nvic_.setPending(target);
  enter(target, core_.pc());
}

}  // namespace tm4c
