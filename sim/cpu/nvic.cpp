#include "nvic.h"

#include "cpu/system_registers.h"

namespace tm4c {

namespace {
constexpr uint8_t kImplementedPriorityBits = 0xE0;  // three priority bits on the TM4C129
constexpr unsigned kBankCount = (Nvic::kIrqCount + 31) / 32;
}  // namespace

Nvic::Nvic(GuestErrors& errors) : Peripheral("NVIC", kBase, 0x1000, errors), reports_(errors) { reset(); }

void Nvic::reset() {
  enabled_.fill(false);
  pending_.fill(false);
  active_.fill(false);
  line_.fill(false);
  priority_.fill(0);
  // NMI and HardFault are always enabled; the other system exceptions are
  // enabled by their own means (SHCSR for the configurable faults).
  for (int e : {kNmi, kHardFault, kSvCall, kPendSv, kSysTick}) enabled_[e] = true;
  activeCount_ = 0;
  pendingEnabled_ = 0;
  vtor_ = aircr_ = scr_ = shcsr_ = cfsr_ = hfsr_ = mmfar_ = bfar_ = cpacr_ = 0;
  fpccr_ = kFpccrResetValue;
  fpcar_ = 0;
  ccr_ = kCcrResetValue;
}

bool Nvic::isEnabled(int exception) const {
  switch (exception) {
    case kMemManage: return memManageEnabled();
    case kBusFault: return busFaultEnabled();
    case kUsageFault: return usageFaultEnabled();
    default: return enabled_[exception];
  }
}

int Nvic::priority(int exception) const {
  if (exception == kReset) return -3;
  if (exception == kNmi) return -2;
  if (exception == kHardFault) return -1;
  return priority_[exception];
}

// The search stops once it has met every active exception: the processor
// asks at every block while an interrupt waits masked.
int Nvic::activePriority() const {
  int running = 256;  // thread mode: lower than any exception
  for (unsigned e = 1, seen = 0; e < kExceptionCount && seen < static_cast<unsigned>(activeCount_); ++e) {
    if (!active_[e]) continue;
    ++seen;
    if (priority(static_cast<int>(e)) < running) running = priority(static_cast<int>(e));
  }
  return running;
}

int Nvic::executionPriority(bool primask, uint8_t basepri, bool faultmask) const {
  int running = activePriority();
  const int masked = basepri & kImplementedPriorityBits;
  if (masked != 0 && masked < running) running = masked;
  if (primask && running > 0) running = 0;
  if (faultmask && running > -1) running = -1;
  return running;
}

int Nvic::nextToTake(bool primask, uint8_t basepri, bool faultmask) const {
  if (pendingEnabled_ == 0) return 0;
  int best = 0;
  int bestPriority = executionPriority(primask, basepri, faultmask);
  // Equal priority: the lower exception number wins.
  for (unsigned e = 1, seen = 0; e < kExceptionCount && seen < static_cast<unsigned>(pendingEnabled_); ++e) {
    int ex = static_cast<int>(e);
    if (!pending_[e] || !isEnabled(ex)) continue;
    ++seen;
    if (priority(ex) < bestPriority) {
      best = ex;
      bestPriority = priority(ex);
    }
  }
  return best;
}

void Nvic::recount() {
  int n = 0;
  for (unsigned e = 1; e < kExceptionCount; ++e)
    if (pending_[e] && isEnabled(static_cast<int>(e))) ++n;
  pendingEnabled_ = n;
}

// Kept by difference: the processor asks at every block whether anything
// is pending, and the pending bits change a few thousand times a second.
void Nvic::setPendingBit(int exception, bool value) {
  if (pending_[exception] == value) return;
  pending_[exception] = value;
  if (isEnabled(exception)) pendingEnabled_ += value ? 1 : -1;
}

void Nvic::setPending(int exception) { setPendingBit(exception, true); }

void Nvic::setIrqLine(unsigned irq, bool level) {
  bool rising = level && !line_[irq];
  line_[irq] = level;
  if (rising) setPendingBit(static_cast<int>(16 + irq), true);
}

void Nvic::acknowledge(int exception) {
  setPendingBit(exception, false);
  if (!active_[exception]) ++activeCount_;
  active_[exception] = true;
}

void Nvic::returnToPending(int exception) {
  if (active_[exception]) --activeCount_;
  active_[exception] = false;
  setPendingBit(exception, true);
}

void Nvic::complete(int exception) {
  if (active_[exception]) --activeCount_;
  active_[exception] = false;
  if (exception >= 16 && line_[exception - 16]) setPendingBit(exception, true);
}

void Nvic::recordBusFault(BusError kind, uint32_t address) {
  switch (kind) {
    case BusError::Fetch: cfsr_ |= kCfsrIBusErr; return;
    case BusError::PreciseData:
      cfsr_ |= kCfsrPreciseBusErr | kCfsrBfarValid;
      bfar_ = address;
      return;
    case BusError::ImpreciseData: cfsr_ |= kCfsrImpreciseBusErr; return;
  }
}

// ARMv7-M UpdateFPCCR: each READY bit says whether the allocating code's
// priority let that exception be pended (BFRDY, MMRDY also need it enabled).
void Nvic::allocateLazyFrame(uint32_t s0Address, bool unprivileged, bool threadMode, int executionPriority) {
  fpcar_ = s0Address & ~7u;
  fpccr_ &= ~(kFpccrUser | kFpccrThread | kFpccrHfrdy | kFpccrMmrdy | kFpccrBfrdy | kFpccrMonrdy);
  fpccr_ |= kFpccrLspact;
  if (unprivileged) fpccr_ |= kFpccrUser;
  if (threadMode) fpccr_ |= kFpccrThread;
  if (executionPriority > -1) fpccr_ |= kFpccrHfrdy;
  if (busFaultEnabled() && executionPriority > priority(kBusFault)) fpccr_ |= kFpccrBfrdy;
  if (memManageEnabled() && executionPriority > priority(kMemManage)) fpccr_ |= kFpccrMmrdy;
}

uint32_t Nvic::bankBits(const std::array<bool, kExceptionCount>& bits, unsigned bank) const {
  uint32_t v = 0;
  for (unsigned i = 0; i < 32; ++i) {
    unsigned irq = bank * 32 + i;
    if (irq < kIrqCount && bits[16 + irq]) v |= 1u << i;
  }
  return v;
}

uint32_t Nvic::read(uint32_t offset) {
  if (Peripheral* block = sysTickAt(offset)) return block->read(offset - SYSTICK);
  if (auto value = registerValue(offset)) return *value;
  reportUnmodelled(offset, nullptr);
  return 0;
}

uint32_t Nvic::peek(uint32_t offset) const {
  if (const Peripheral* block = sysTickAt(offset)) return block->peek(offset - SYSTICK);
  return registerValue(offset).value_or(0);
}

bool Nvic::readIsPure(uint32_t offset) const {
  if (const Peripheral* block = sysTickAt(offset)) return block->readIsPure(offset - SYSTICK);
  return false;
}

std::optional<uint32_t> Nvic::registerValue(uint32_t offset) const {
  if (offset >= ISER0 && offset < IABR0 + 0x20) {
    unsigned bank = (offset & 0x7F) / 4;
    if (bank >= kBankCount) return 0;
    switch (offset & ~0x7Fu) {
      case ISER0:
      case ICER0: return bankBits(enabled_, bank);
      case ISPR0:
      case ICPR0: return bankBits(pending_, bank);
      case IABR0: return bankBits(active_, bank);
    }
  }
  if (offset >= IPR0 && offset < IPR_END) {
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i) {
      unsigned irq = offset - IPR0 + i;
      if (irq < kIrqCount) v |= uint32_t(priority_[16 + irq]) << (8 * i);
    }
    return v;
  }
  if (offset >= SHPR1 && offset <= SHPR3) {
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i) v |= uint32_t(priority_[4 + (offset - SHPR1) + i]) << (8 * i);
    return v;
  }
  switch (offset) {
    case ICTR: return kBankCount - 1;
    case CPUID: return kCpuidCortexM4r0p1;
    case ICSR: {
      int active = 0;
      for (unsigned e = 1; e < kExceptionCount; ++e)
        if (active_[e]) active = static_cast<int>(e);
      int next = nextToTake(false);
      return uint32_t(active) | (uint32_t(next) << 12) | (pending_[kPendSv] ? kIcsrPendSvSet : 0) |
             (pending_[kSysTick] ? kIcsrPendStSet : 0) | (pending_[kNmi] ? kIcsrNmiPendSet : 0);
    }
    case VTOR: return vtor_;
    case AIRCR: return 0xFA050000 | (aircr_ & 0x700);
    case SCR: return scr_;
    case CCR: return ccr_;
    case SHCSR: return shcsr_;
    case CFSR: return cfsr_;
    case HFSR: return hfsr_;
    case MMFAR: return mmfar_;
    case BFAR: return bfar_;
    case CPACR: return cpacr_;
    case FPCCR: return fpccr_;
    case FPCAR: return fpcar_;
    default: return std::nullopt;
  }
}

void Nvic::write(uint32_t offset, uint32_t value) {
  if (Peripheral* block = sysTickAt(offset)) return block->write(offset - SYSTICK, value);
  if (offset >= ISER0 && offset < IABR0) {
    unsigned bank = (offset & 0x7F) / 4;
    if (bank >= kBankCount) return;
    for (unsigned i = 0; i < 32; ++i) {
      unsigned irq = bank * 32 + i;
      if (!(value & (1u << i)) || irq >= kIrqCount) continue;
      switch (offset & ~0x7Fu) {
        case ISER0: enabled_[16 + irq] = true; break;
        case ICER0: enabled_[16 + irq] = false; break;
        case ISPR0: pending_[16 + irq] = true; break;
        case ICPR0: pending_[16 + irq] = false; break;
      }
    }
    recount();
    return;
  }
  if (offset >= IPR0 && offset < IPR_END) {
    for (unsigned i = 0; i < 4; ++i) {
      unsigned irq = offset - IPR0 + i;
      if (irq < kIrqCount) priority_[16 + irq] = uint8_t(value >> (8 * i)) & kImplementedPriorityBits;
    }
    return;
  }
  if (offset >= SHPR1 && offset <= SHPR3) {
    for (unsigned i = 0; i < 4; ++i)
      priority_[4 + (offset - SHPR1) + i] = uint8_t(value >> (8 * i)) & kImplementedPriorityBits;
    return;
  }
  switch (offset) {
    case ICSR:
      if (value & kIcsrPendSvSet) setPending(kPendSv);
      if (value & kIcsrPendSvClr) setPendingBit(kPendSv, false);
      if (value & kIcsrPendStSet) setPending(kSysTick);
      if (value & kIcsrPendStClr) setPendingBit(kSysTick, false);
      if (value & kIcsrNmiPendSet) setPending(kNmi);
      return;
    case VTOR: vtor_ = value & 0xFFFFFC00; return;
    case AIRCR:
      if ((value & 0xFFFF0000) != kAircrVectKey) {
        guestError("AIRCR write without the key 0x05FA in bits 31:16 is ignored");
        return;
      }
      aircr_ = value & 0x700;
      if (value & kAircrSysResetReq) {
        if (onSystemResetRequest) onSystemResetRequest();
        else guestError("system reset request (AIRCR.SYSRESETREQ) is not modelled");
      }
      return;
    case SCR: scr_ = value & 0x16; return;
    case CCR:
      ccr_ = value & 0x31B;
      if (value & kCcrNonBaseThrdEna)
        guestError("CCR.NONBASETHRDENA is not modelled: a return to thread mode with exceptions active is INVPC");
      if (value & (kCcrUnalignTrp | kCcrDiv0Trp))
        guestError("CCR.UNALIGN_TRP and CCR.DIV_0_TRP are not modelled: unaligned word accesses and division by "
                   "zero do not fault");
      return;
    case SHCSR: shcsr_ = value & 0x7FFFF; recount(); return;
    case CFSR: cfsr_ &= ~value; return;  // write one to clear
    case HFSR: hfsr_ &= ~value; return;
    case MMFAR: mmfar_ = value; return;
    case BFAR: bfar_ = value; return;
    case CPACR: cpacr_ = value & 0x00F00000; return;
    case FPCCR:
      fpccr_ = value & kFpccrWritable;
      if (!(value & kFpccrAspen))
        guestError("FPCCR.ASPEN clear is not modelled: floating-point instructions still set CONTROL.FPCA");
      return;
    case FPCAR: fpcar_ = value & ~7u; return;
    case STIR:
      if ((value & 0x1FF) < kIrqCount) setPending(static_cast<int>(16 + (value & 0x1FF)));
      return;
    default:
      reportUnmodelled(offset, &value);
  }
}

void Nvic::reportUnmodelled(uint32_t offset, const uint32_t* written) {
  char where[kSystemAddressText];
  describeSystemAddress(kBase + offset, where);
  ReportText text;
  if (written)
    text.hex(*written, 3, true) << " to " << where << ": not modelled, ignored";
  reports_.guestError(written ? std::string("write of ") + text.c_str()
                              : std::string("read of ") + where + ": not modelled, reads 0");
}

}  // namespace tm4c
