// Nested vectored interrupt controller and system control block: the
// Cortex-M4 System Control Space, window 0xE000E000-0xE000EFFF.
//
// Registers: ICTR, ISER/ICER/ISPR/ICPR/IABR (0x100-0x33F), IPR (0x400-0x4EF),
// CPUID, ICSR, VTOR, AIRCR, SCR, CCR, SHPR1-3, SHCSR, CFSR, HFSR, MMFAR, BFAR,
// CPACR, STIR, and the FPU's context control FPCCR and FPCAR.
// Interrupt lines from peripherals are level-sensitive: a rising line makes
// the interrupt pending, and a line still high when its handler returns makes
// it pending again.
//
// The processor's masks (PRIMASK, BASEPRI, FAULTMASK) raise the execution
// priority as the architecture says; BASEPRI compares its implemented bits.
//
// SysTick's registers (0x010-0x01B) are a model of their own
// (connectSysTick); the NVIC passes their accesses on.
//
// Caveat: the MPU and the debug registers are not modelled (accesses are
// reported). Priority grouping (AIRCR.PRIGROUP) is stored but
// every priority is compared as a whole, which is only exact for group 0..4.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/peripheral.h"

namespace tm4c {

class Nvic : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0xE000E000;
  static constexpr unsigned kIrqCount = 114;  // device interrupts of the TM4C1294
  static constexpr unsigned kExceptionCount = 16 + kIrqCount;

  // Exception numbers of the core.
  static constexpr int kReset = 1, kNmi = 2, kHardFault = 3, kMemManage = 4, kBusFault = 5, kUsageFault = 6,
                       kSvCall = 11, kPendSv = 14, kSysTick = 15;

  explicit Nvic(GuestErrors& errors);

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;
  bool readIsPure(uint32_t offset) const override;

  // AIRCR written with the key and SYSRESETREQ: the chip resets (the board
  // does it, at the end of the processor's block).
  std::function<void()> onSystemResetRequest;

  // The SysTick registers' model, which accesses to 0x010-0x01B reach.
  void connectSysTick(Peripheral& sysTick) { sysTick_ = &sysTick; }

  // A peripheral's interrupt line (device interrupt number, 0-based).
  void setIrqLine(unsigned irq, bool level);
  // Makes an exception pending, as software or a fault would.
  void setPending(int exception);
  bool isPending(int exception) const { return pending_[exception]; }
  bool isEnabled(int exception) const;

  // The exception the processor takes next, if any: pending, enabled and of
  // higher priority than what runs now. `primask` masks all but NMI and
  // HardFault; a non-zero `basepri` masks priorities at or below it;
  // `faultmask` masks all but NMI. Returns 0 when none.
  int nextToTake(bool primask, uint8_t basepri = 0, bool faultmask = false) const;
  // True when something is pending and enabled, masked or not: the processor
  // then checks at each block whether it can take it.
  bool anythingPending() const { return pendingEnabled_ > 0; }
  // The priority below which nothing preempts: the highest of the active
  // exceptions' and the masks' (thread mode alone: 256).
  int executionPriority(bool primask, uint8_t basepri, bool faultmask) const;

  void acknowledge(int exception);  // pending -> active
  // A higher-priority exception arrived while `exception` was being
  // entered: it is pending again and the other one is taken instead.
  void returnToPending(int exception);
  void complete(int exception);     // active -> inactive; a high line pends again
  int activeCount() const { return activeCount_; }

  uint32_t vtor() const { return vtor_; }
  bool busFaultEnabled() const { return shcsr_ & kShcsrBusFaultEna; }
  bool usageFaultEnabled() const { return shcsr_ & kShcsrUsgFaultEna; }
  bool memManageEnabled() const { return shcsr_ & kShcsrMemFaultEna; }

  // Fault status, as the processor records it for the fault handler
  // (ARMv7-M, CFSR, HFSR, BFAR, MMFAR).
  enum class BusError {
    Fetch,          // IBUSERR; BFAR untouched
    PreciseData,    // PRECISERR with BFAR (a load: the instruction does not complete)
    ImpreciseData,  // IMPRECISERR, BFAR untouched (a buffered store)
  };
  void recordBusFault(BusError kind, uint32_t address);
  // IACCVIOL (a fetch from an execute-never region), no address.
  void recordFetchAccessViolation() { cfsr_ |= kCfsrIaccViol; }
  void recordForcedHardFault() { hfsr_ |= kHfsrForced; }
  void recordUsageFault(uint32_t cfsrBit) { cfsr_ |= cfsrBit; }
  uint32_t cfsr() const { return cfsr_; }
  uint32_t hfsr() const { return hfsr_; }
  uint32_t cpacr() const { return cpacr_; }

  // Floating-point context control (FPCCR, FPCAR).
  bool autoFpContext() const { return fpccr_ & kFpccrAspen; }
  bool lazyStacking() const { return fpccr_ & kFpccrLspen; }
  bool lazyStatePending() const { return fpccr_ & kFpccrLspact; }
  // An extended frame was allocated with its S0-S15 and FPSCR left to the
  // first FP instruction: FPCAR takes the address of S0's slot, LSPACT is
  // set, and USER, THREAD, HFRDY, BFRDY and MMRDY record who allocated it.
  // `executionPriority` is that code's.
  void allocateLazyFrame(uint32_t s0Address, bool unprivileged, bool threadMode, int executionPriority);
  void lazyStatePreserved() { fpccr_ &= ~kFpccrLspact; }
  uint32_t fpcar() const { return fpcar_; }

  int priority(int exception) const;

  // Register offsets within the System Control Space.
  enum Offset : uint32_t {
    ICTR = 0x004, SYSTICK = 0x010, SYSTICK_END = 0x01C,
    ISER0 = 0x100, ICER0 = 0x180, ISPR0 = 0x200, ICPR0 = 0x280, IABR0 = 0x300,
    IPR0 = 0x400, IPR_END = 0x4F0,
    CPUID = 0xD00, ICSR = 0xD04, VTOR = 0xD08, AIRCR = 0xD0C, SCR = 0xD10, CCR = 0xD14,
    SHPR1 = 0xD18, SHPR2 = 0xD1C, SHPR3 = 0xD20, SHCSR = 0xD24, CFSR = 0xD28, HFSR = 0xD2C,
    MMFAR = 0xD34, BFAR = 0xD38, CPACR = 0xD88, STIR = 0xF00, FPCCR = 0xF34, FPCAR = 0xF38,
  };
  static constexpr uint32_t kCpuidCortexM4r0p1 = 0x410FC241;
  static constexpr uint32_t kAircrVectKey = 0x05FA0000;
  static constexpr uint32_t kAircrSysResetReq = 1u << 2;
  static constexpr uint32_t kCcrResetValue = 0x00000200;  // STKALIGN
  static constexpr uint32_t kCcrNonBaseThrdEna = 1u << 0, kCcrUnalignTrp = 1u << 3, kCcrDiv0Trp = 1u << 4;
  static constexpr uint32_t kShcsrMemFaultEna = 1u << 16, kShcsrBusFaultEna = 1u << 17,
                            kShcsrUsgFaultEna = 1u << 18;
  static constexpr uint32_t kHfsrForced = 1u << 30;
  // CFSR: MMFSR in bits 7:0, BFSR in 15:8, UFSR in 31:16.
  static constexpr uint32_t kCfsrIaccViol = 1u << 0, kCfsrIBusErr = 1u << 8, kCfsrPreciseBusErr = 1u << 9,
                            kCfsrImpreciseBusErr = 1u << 10, kCfsrBfarValid = 1u << 15,
                            kCfsrUndefInstr = 1u << 16, kCfsrInvState = 1u << 17, kCfsrInvPc = 1u << 18,
                            kCfsrNoCp = 1u << 19, kCfsrUnaligned = 1u << 24, kCfsrDivByZero = 1u << 25;
  static constexpr uint32_t kFpccrLspact = 1u << 0, kFpccrUser = 1u << 1, kFpccrThread = 1u << 3,
                            kFpccrHfrdy = 1u << 4, kFpccrMmrdy = 1u << 5, kFpccrBfrdy = 1u << 6,
                            kFpccrMonrdy = 1u << 8, kFpccrLspen = 1u << 30, kFpccrAspen = 1u << 31;
  static constexpr uint32_t kFpccrResetValue = kFpccrAspen | kFpccrLspen;
  static constexpr uint32_t kFpccrWritable = kFpccrAspen | kFpccrLspen | kFpccrMonrdy | kFpccrBfrdy | kFpccrMmrdy |
                                             kFpccrHfrdy | kFpccrThread | kFpccrUser | kFpccrLspact;
  static constexpr uint32_t kIcsrPendSvSet = 1u << 28, kIcsrPendSvClr = 1u << 27, kIcsrNmiPendSet = 1u << 31,
                            kIcsrPendStSet = 1u << 26, kIcsrPendStClr = 1u << 25;

 private:
  // Reports about registers outside the NVIC proper (SysTick, SCB, MPU, ...)
  // name the register, not the NVIC.
  GuestErrors& reports_;
  Peripheral* sysTick_ = nullptr;
  Peripheral* sysTickAt(uint32_t offset) const {
    return offset >= SYSTICK && offset < SYSTICK_END ? sysTick_ : nullptr;
  }
  void reportUnmodelled(uint32_t offset, const uint32_t* written);  // written: nullptr for a read
  void setPendingBit(int exception, bool value);
  std::optional<uint32_t> registerValue(uint32_t offset) const;  // none: not modelled
  void recount();
  uint32_t bankBits(const std::array<bool, kExceptionCount>& bits, unsigned bank) const;
  // The priority of the running code, the masks aside: what preempts it.
  int activePriority() const;

  std::array<bool, kExceptionCount> enabled_{};
  std::array<bool, kExceptionCount> pending_{};
  std::array<bool, kExceptionCount> active_{};
  std::array<bool, kIrqCount> line_{};
  std::array<uint8_t, kExceptionCount> priority_{};  // programmable priorities, bits 7:5 used
  int activeCount_ = 0;
  int pendingEnabled_ = 0;
  uint32_t vtor_ = 0, aircr_ = 0, scr_ = 0, ccr_ = kCcrResetValue, shcsr_ = 0;
  uint32_t cfsr_ = 0, hfsr_ = 0, mmfar_ = 0, bfar_ = 0, cpacr_ = 0;
  uint32_t fpccr_ = kFpccrResetValue, fpcar_ = 0;
};

}  // namespace tm4c
