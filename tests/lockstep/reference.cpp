#include "reference.h"

#include <sstream>
#include <stdexcept>

namespace tm4c::lockstep {

namespace {

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

// QEMU's exception numbers, as Unicorn's interrupt hook reports them.
Executor::Trap trapOf(uint32_t intno) {
  switch (intno) {
    case 1: return Executor::Trap::Undefined;
    case 2: return Executor::Trap::Svc;
    case 7: return Executor::Trap::Breakpoint;
    case 17: return Executor::Trap::NoCoprocessor;
    case 18: return Executor::Trap::InvalidState;
    case 22: return Executor::Trap::Unaligned;
    case 23: return Executor::Trap::DivideByZero;
    default: return Executor::Trap::FetchFault;  // nothing the engine raises the same way
  }
}

constexpr uint32_t kApsrMask = 0xF80F0000;  // N Z C V Q, GE[3:0]

}  // namespace

bool State::operator==(const State& o) const {
  for (int i = 0; i < 16; ++i)
    if (r[i] != o.r[i]) return false;
  return apsr == o.apsr && it == o.it && thumb == o.thumb && primask == o.primask && basepri == o.basepri &&
         faultmask == o.faultmask && control == o.control && otherSp == o.otherSp;
}

std::string State::describe() const {
  std::ostringstream out;
  out << std::hex;
  for (int i = 0; i < 16; ++i) out << (i == 13 ? "sp" : i == 14 ? "lr" : i == 15 ? "pc" : "r" + std::to_string(i))
                                   << "=" << r[i] << (i % 8 == 7 ? "\n  " : " ");
  out << "apsr=" << apsr << " it=" << int{it} << " t=" << thumb << " primask=" << primask << " basepri=" << basepri
      << " faultmask=" << faultmask << " control=" << control << " other sp=" << otherSp;
  return out.str();
}

Reference::Reference() {
  check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "open");
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "select Cortex-M4");
  check(uc_mem_map(uc_, kCodeBase, kCodeSize, UC_PROT_READ | UC_PROT_EXEC), "map code");
  check(uc_mem_map(uc_, kDataBase, kDataSize, UC_PROT_READ | UC_PROT_WRITE), "map data");
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Reference::onInterrupt), this, 1, 0),
        "interrupt hook");
  check(uc_context_alloc(uc_, &fresh_), "allocate a context");
  check(uc_context_save(uc_, fresh_), "save the context");
}

Reference::~Reference() {
  uc_context_free(fresh_);
  uc_close(uc_);
}

void Reference::resetProcessor() { check(uc_context_restore(uc_, fresh_), "restore the context"); }

void Reference::load(uint32_t address, const void* data, size_t size) {
  check(uc_mem_write(uc_, address, data, size), "write memory");
  if (address < kDataBase) uc_ctl_remove_cache(uc_, address, address + size);  // code translated before: stale
}

void Reference::setState(const State& s) {
  for (int i = 0; i < 13; ++i) uc_reg_write(uc_, UC_ARM_REG_R0 + i, &s.r[i]);
  uc_reg_write(uc_, UC_ARM_REG_LR, &s.r[14]);
  uint32_t pc = s.r[15] | 1;
  uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
  const uint32_t xpsr = (s.apsr & kApsrMask) | (s.thumb ? 1u << 24 : 0) | ((s.it & 3u) << 25) | ((s.it >> 2u) << 10);
  uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
  uc_reg_write(uc_, UC_ARM_REG_XPSR_NZCVQG, &xpsr);  // the plain write leaves GE alone
  uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &s.primask);
  uc_reg_write(uc_, UC_ARM_REG_BASEPRI, &s.basepri);
  uc_reg_write(uc_, UC_ARM_REG_FAULTMASK, &s.faultmask);
  uc_reg_write(uc_, UC_ARM_REG_CONTROL, &s.control);
  const bool process = s.control & CoreState::kControlSpsel;  // thread mode throughout
  uc_reg_write(uc_, UC_ARM_REG_MSP, process ? &s.otherSp : &s.r[13]);
  uc_reg_write(uc_, UC_ARM_REG_PSP, process ? &s.r[13] : &s.otherSp);
}

State Reference::state() const {
  State s{};
  for (int i = 0; i < 13; ++i) uc_reg_read(uc_, UC_ARM_REG_R0 + i, &s.r[i]);
  uc_reg_read(uc_, UC_ARM_REG_SP, &s.r[13]);
  uc_reg_read(uc_, UC_ARM_REG_LR, &s.r[14]);
  uc_reg_read(uc_, UC_ARM_REG_PC, &s.r[15]);
  s.r[15] &= ~1u;
  uint32_t xpsr = 0;
  uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
  s.apsr = xpsr & kApsrMask;
  s.it = static_cast<uint8_t>(((xpsr >> 25) & 3) | (((xpsr >> 10) & 0x3F) << 2));
  s.thumb = xpsr & (1u << 24);
  uc_reg_read(uc_, UC_ARM_REG_PRIMASK, &s.primask);
  uc_reg_read(uc_, UC_ARM_REG_BASEPRI, &s.basepri);
  uc_reg_read(uc_, UC_ARM_REG_FAULTMASK, &s.faultmask);
  uc_reg_read(uc_, UC_ARM_REG_CONTROL, &s.control);
  s.control &= CoreState::kControlNpriv | CoreState::kControlSpsel;
  uc_reg_read(uc_, s.control & CoreState::kControlSpsel ? UC_ARM_REG_MSP : UC_ARM_REG_PSP, &s.otherSp);
  return s;
}

std::vector<uint8_t> Reference::data() const {
  std::vector<uint8_t> bytes(kDataSize);
  uc_mem_read(uc_, kDataBase, bytes.data(), bytes.size());
  return bytes;
}

void Reference::onInterrupt(uc_engine* uc, uint32_t intno, void* user) {
  static_cast<Reference*>(user)->trap_ = trapOf(intno);
  uc_emu_stop(uc);
}

Executor::Trap Reference::step() { return run(0xFFFFFFFF, 1); }

// A count of 1 each time: Unicorn adds or drops its counting hook, flushing
// every translation, when a run with a count follows one without; and its
// `until` is only seen between its translated blocks.
Executor::Trap Reference::runTo(uint32_t address) {
  for (int i = 0; i < 8; ++i) {
    const Executor::Trap t = run(address, 1);
    if (t != Executor::Trap::None || !error_.empty() || state().r[15] == address) return t;
  }
  return trap_;
}

Executor::Trap Reference::run(uint32_t until, size_t count) {
  trap_ = Executor::Trap::None;
  error_.clear();
  uint32_t pc = 0;
  uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
  const uc_err err = uc_emu_start(uc_, pc | 1, until, 0, count);
  if (err == UC_ERR_READ_UNMAPPED || err == UC_ERR_WRITE_UNMAPPED || err == UC_ERR_WRITE_PROT ||
      err == UC_ERR_READ_PROT)
    return Executor::Trap::BusFault;
  if (err == UC_ERR_FETCH_UNMAPPED || err == UC_ERR_FETCH_PROT) return Executor::Trap::FetchFault;
  if (err == UC_ERR_INSN_INVALID) return Executor::Trap::Undefined;  // QEMU's UDEF, not reported to the hook
  if (err != UC_ERR_OK) error_ = uc_strerror(err);
  return trap_;
}

}  // namespace tm4c::lockstep
