#include "unicorn_fp.h"

#include <stdexcept>

namespace tm4c::lockstep {

namespace {

constexpr uint32_t kNzcvMask = 0xF0000000u;

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("Unicorn: ") + what + ": " + uc_strerror(err));
}

int coreRegister(unsigned n) {
  static const int ids[15] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                              UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                              UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};
  return ids[n];
}

}  // namespace

// The Cortex-M4 model of Unicorn 2.0.1 starts with the FPU enabled (CPACR
// full access). With FPCCR.ASPEN set at reset, its first FP instruction
// creates an FP context (CONTROL.FPCA set, FPSCR loaded from FPDSCR), as the
// architecture has it; one instruction run here does that before the
// lockstep starts.
UnicornFp::UnicornFp() {
  check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "open");
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "select Cortex-M4");
  check(uc_mem_map(uc_, kCodeAddress, kCodePage, UC_PROT_ALL), "map code");
  check(uc_mem_map(uc_, kRamBase, kRamWindow, UC_PROT_ALL), "map SRAM");
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&UnicornFp::onInterrupt), this, 1, 0),
        "interrupt hook");
  constexpr uint32_t kVmovS0S0 = 0xEEB00A40;
  FpMachine state;
  std::string error;
  if (step(kVmovS0S0, state, error) != Outcome::Done) throw std::runtime_error("Unicorn: the first FP instruction: " + error);
}

UnicornFp::~UnicornFp() { uc_close(uc_); }

void UnicornFp::onInterrupt(uc_engine* uc, uint32_t number, void* self) {
  static_cast<UnicornFp*>(self)->exception_ = static_cast<int>(number);
  uc_emu_stop(uc);
}

void UnicornFp::load(const FpMachine& state) {
  for (unsigned i = 0; i < 15; ++i) check(uc_reg_write(uc_, coreRegister(i), &state.r[i]), "write register");
  uint32_t xpsr = 0;
  check(uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr), "read xPSR");
  xpsr = (xpsr & ~kNzcvMask) | state.nzcv;
  check(uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr), "write xPSR");
  for (unsigned i = 0; i < 32; ++i) check(uc_reg_write(uc_, UC_ARM_REG_S0 + static_cast<int>(i), &state.fp.s[i]), "write S");
  check(uc_reg_write(uc_, UC_ARM_REG_FPSCR, &state.fp.fpscr), "write FPSCR");
  check(uc_mem_write(uc_, kRamBase, state.ram.data(), state.ram.size()), "write SRAM");
}

void UnicornFp::store(FpMachine& state) {
  for (unsigned i = 0; i < 15; ++i) check(uc_reg_read(uc_, coreRegister(i), &state.r[i]), "read register");
  uint32_t xpsr = 0;
  check(uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr), "read xPSR");
  state.nzcv = xpsr & kNzcvMask;
  for (unsigned i = 0; i < 32; ++i) check(uc_reg_read(uc_, UC_ARM_REG_S0 + static_cast<int>(i), &state.fp.s[i]), "read S");
  check(uc_reg_read(uc_, UC_ARM_REG_FPSCR, &state.fp.fpscr), "read FPSCR");
  check(uc_mem_read(uc_, kRamBase, state.ram.data(), state.ram.size()), "read SRAM");
}

UnicornFp::Outcome UnicornFp::step(uint32_t insn, FpMachine& state, std::string& error) {
  // QEMU's exception numbers: an undefined instruction, a memory abort, a
  // coprocessor instruction it does not decode (NOCP, where ARMv7-M names an
  // unallocated FP encoding undefined: the same refusal here), an unaligned
  // access (UsageFault.UNALIGNED).
  constexpr int kUndefined = 1, kDataAbort = 4, kNoCoprocessor = 17, kUnaligned = 22;
  const uint16_t halfwords[2] = {static_cast<uint16_t>(insn >> 16), static_cast<uint16_t>(insn)};
  check(uc_mem_write(uc_, kCodeAddress, halfwords, sizeof halfwords), "write code");
  check(uc_ctl_remove_cache(uc_, kCodeAddress, kCodeAddress + 4), "flush code");
  load(state);
  exception_ = -1;
  const uc_err err = uc_emu_start(uc_, kCodeAddress | 1, kCodeAddress + 4, 0, 1);
  if (err != UC_ERR_OK) {
    error = std::string("Unicorn stopped: ") + uc_strerror(err);
    if (err == UC_ERR_INSN_INVALID) return Outcome::Undefined;
    if (err == UC_ERR_READ_UNMAPPED || err == UC_ERR_WRITE_UNMAPPED || err == UC_ERR_READ_UNALIGNED ||
        err == UC_ERR_WRITE_UNALIGNED)
      return Outcome::Fault;
    return Outcome::Other;
  }
  if (exception_ >= 0) {
    error = "Unicorn took exception " + std::to_string(exception_);
    if (exception_ == kUndefined || exception_ == kNoCoprocessor) return Outcome::Undefined;
    if (exception_ == kDataAbort || exception_ == kUnaligned) return Outcome::Fault;
    return Outcome::Other;
  }
  store(state);
  return Outcome::Done;
}

}  // namespace tm4c::lockstep
