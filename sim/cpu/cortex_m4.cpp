#include "cortex_m4.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "cpu/core_reports.h"

namespace tm4c {

namespace {

// Unicorn's interrupt numbers for the M profile (QEMU's EXCP_*).
constexpr uint32_t kExcpUdef = 1;
constexpr uint32_t kExcpSwi = 2;
constexpr uint32_t kExcpPrefetchAbort = 3;
constexpr uint32_t kExcpBkpt = 7;
constexpr uint32_t kExcpExceptionExit = 8;
constexpr uint32_t kExcpNoCp = 17;
constexpr uint32_t kExcpInvState = 18;
constexpr uint32_t kExcpUnaligned = 22;
constexpr uint32_t kExcpDivByZero = 23;

constexpr uint32_t kXpsrThumb = 1u << 24;
constexpr uint32_t kXpsrFlags = 0xF8000000;  // N Z C V Q
constexpr uint32_t kXpsrNzcv = 0xF0000000;
constexpr uint32_t kControlFpca = 1u << 2;
constexpr uint32_t kControlSfpa = 1u << 3;  // v8-M's Secure FP context active; reserved on the M4
constexpr uint32_t kNoExit = 0xFFFFFFFE;  // never reached: slices end from the block hook
constexpr uint32_t kCpacrCp10Shift = 20;
constexpr uint64_t kCodeRegionsBase = 0x00000000, kCodeRegionsEnd = 0x3FFFFFFF;  // code and SRAM regions
constexpr uint32_t kLrAtReset = 0xFFFFFFFF;
// Execute-never regions of the default memory map: peripherals
// (0x40000000-0x5FFFFFFF), devices and system (0xA0000000 up).
constexpr uint32_t kPeripheralRegionBase = 0x40000000, kExternalRamBase = 0x60000000, kDeviceRegionBase = 0xA0000000;
// The private peripheral bus is strongly ordered: its stores are not buffered.
constexpr uint32_t kPrivatePeripheralBusBase = 0xE0000000, kPrivatePeripheralBusEnd = 0xE0100000;

// The core registers as the idle skipper lists them.
int kCoreRegisterIds[IdleSkipper::kCoreRegisters] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1,      UC_ARM_REG_R2,      UC_ARM_REG_R3,        UC_ARM_REG_R4,
    UC_ARM_REG_R5,  UC_ARM_REG_R6,      UC_ARM_REG_R7,      UC_ARM_REG_R8,        UC_ARM_REG_R9,
    UC_ARM_REG_R10, UC_ARM_REG_R11,     UC_ARM_REG_R12,     UC_ARM_REG_SP,        UC_ARM_REG_LR,
    UC_ARM_REG_XPSR};

uc_engine* openUnicorn() {
  uc_engine* uc = nullptr;
  check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc), "open");
  if (uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4) != UC_ERR_OK) {
    uc_close(uc);
    check(UC_ERR_ARG, "select Cortex-M4");
  }
  return uc;
}

// A Thumb instruction is 32 bits wide when its first halfword starts with
// 0b11101, 0b11110 or 0b11111.
uint32_t thumbLength(uint16_t firstHalfword) { return (firstHalfword >> 11) >= 0x1D ? 4 : 2; }

}  // namespace

CortexM4::CortexM4(SystemClock& clock, Nvic& nvic, GuestErrors& errors)
    : clock_(clock),
      nvic_(nvic),
      errors_(errors),
      uc_(openUnicorn()),
      map_(uc_, clock, errors, *this),
      exceptions_(*this, clock, nvic, errors),
      skipper_(*this),
      debug_(uc_, *this, map_) {
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&CortexM4::onBlock), this, 1, 0),
        "block hook");
  check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&CortexM4::onInterrupt), this, 1, 0),
        "interrupt hook");
  // Unicorn 2.0.1 keeps the PC exact at every instruction only inside the
  // range of a code hook (a memory hook leaves it at the block's start). A
  // peripheral access is timed by its own instruction, so code and SRAM
  // carry an empty one.
  check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&CortexM4::onInstruction), this,
                    kCodeRegionsBase, kCodeRegionsEnd),
        "code hook");
  check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&CortexM4::onUnmapped), this, 1, 0),
        "invalid memory hook");
}

CortexM4::~CortexM4() { uc_close(uc_); }

void CortexM4::writeMemory(uint32_t address, const void* data, size_t size) {
  const uc_err err = uc_mem_write(uc_, address, data, size);
  if (err != UC_ERR_OK) check(err, "write memory at " + hex32(address));
}

void CortexM4::readMemory(uint32_t address, void* data, size_t size) const {
  const uc_err err = uc_mem_read(uc_, address, data, size);
  if (err != UC_ERR_OK) check(err, "read memory at " + hex32(address));
}

bool CortexM4::tryRead(uint32_t address, void* data, size_t size) const {
  return uc_mem_read(uc_, address, data, size) == UC_ERR_OK;
}

bool CortexM4::tryWrite(uint32_t address, const void* data, size_t size) {
  return uc_mem_write(uc_, address, data, size) == UC_ERR_OK;
}

uint32_t CortexM4::reg(int ucRegister) const {
  uint32_t v = 0;
  uc_reg_read(uc_, ucRegister, &v);
  return v;
}

void CortexM4::setReg(int ucRegister, uint32_t value) { setRegs(&ucRegister, &value, 1); }

uint32_t CortexM4::pc() const { return reg(UC_ARM_REG_PC); }

// Unicorn takes the Thumb state from bit 0 of a PC write, as BX does; the
// M profile only runs Thumb code. A PC written while EPSR.T is clear leaves
// it clear, as a debugger's write of the PC does on the chip.
void CortexM4::setPc(uint32_t address) {
  setReg(UC_ARM_REG_PC, address | 1u);
  if (thumbClear_) setReg(UC_ARM_REG_XPSR, reg(UC_ARM_REG_XPSR) & ~kXpsrThumb);
}

bool CortexM4::primask() const { return reg(UC_ARM_REG_PRIMASK) & 1; }

uint64_t CortexM4::reg64(int ucRegister) const {
  uint64_t v = 0;
  uc_reg_read(uc_, ucRegister, &v);
  return v;
}

void CortexM4::setReg64(int ucRegister, uint64_t value) { uc_reg_write(uc_, ucRegister, &value); }

// Unicorn's batch calls take arrays of pointers; no caller asks for more
// registers at once than the core registers the idle skipper compares.
constexpr size_t kMaxBatch = IdleSkipper::kCoreRegisters;

void CortexM4::regs(const int* ucRegisters, uint32_t* values, size_t count) const {
  if (count > kMaxBatch) throw std::logic_error("register batch too large");
  void* out[kMaxBatch];
  for (size_t i = 0; i < count; ++i) out[i] = &values[i];
  uc_reg_read_batch(uc_, const_cast<int*>(ucRegisters), out, static_cast<int>(count));
}

// Every register write comes here, so a write of xPSR, single or batched,
// keeps the invalid-state flag in step with EPSR.T, and a write of CONTROL
// carries FPCA into bit 3. Opened with UC_MODE_MCLASS, Unicorn 2.0 runs a
// Cortex-M33 in its Secure state whatever model is asked for; there an FP
// instruction with bit 3 (SFPA) clear starts a new FP context and loads
// FPSCR from FPDSCR. On the Cortex-M4 FPCA alone decides: a thread returned
// to with its FP context active keeps its FPSCR.
void CortexM4::setRegs(const int* ucRegisters, const uint32_t* values, size_t count) {
  if (count > kMaxBatch) throw std::logic_error("register batch too large");
  uint32_t written[kMaxBatch];
  void* in[kMaxBatch];
  for (size_t i = 0; i < count; ++i) {
    written[i] = values[i];
    if (ucRegisters[i] == UC_ARM_REG_XPSR) thumbClear_ = !(values[i] & kXpsrThumb);
    if (ucRegisters[i] == UC_ARM_REG_CONTROL)
      written[i] = (values[i] & ~kControlSfpa) | ((values[i] & kControlFpca) ? kControlSfpa : 0);
    in[i] = &written[i];
  }
  uc_reg_write_batch(uc_, const_cast<int*>(ucRegisters), in, static_cast<int>(count));
}

IdleSkipper::CoreRegisters CortexM4::coreRegisters() const {
  IdleSkipper::CoreRegisters r;
  regs(kCoreRegisterIds, r.value, IdleSkipper::kCoreRegisters);
  return r;
}

uint32_t CortexM4::coreRegister(int index) const { return reg(kCoreRegisterIds[index]); }

void CortexM4::reset() {
  uint32_t vectors[2];
  readMemory(0, vectors, sizeof vectors);
  exceptions_.clearActive();
  state_ = State::Running;
  haltReason_.clear();
  faultPending_ = false;
  // Thread mode on the main stack, nothing masked, as after any reset of the
  // core (a warm restart finds these as the firmware left them).
  setReg(UC_ARM_REG_CONTROL, 0);
  setReg(UC_ARM_REG_PRIMASK, 0);
  setReg(UC_ARM_REG_BASEPRI, 0);
  setReg(UC_ARM_REG_FAULTMASK, 0);
  setReg(UC_ARM_REG_XPSR, kXpsrThumb);
  setReg(UC_ARM_REG_LR, kLrAtReset);
  sleeping_ = false;
  setReg(UC_ARM_REG_SP, vectors[0]);
  if (!(vectors[1] & 1)) {
    halt("the reset vector " + hex32(vectors[1]) + " lacks the Thumb bit; the image's vector table is wrong");
    return;
  }
  setPc(vectors[1]);
  fallThrough_ = vectors[1] & ~1u;
}

void CortexM4::resetSpecialRegisters() {
  setReg(UC_ARM_REG_PRIMASK, 0);
  setReg(UC_ARM_REG_BASEPRI, 0);
  setReg(UC_ARM_REG_FAULTMASK, 0);
  setReg(UC_ARM_REG_CONTROL, 0);
  setReg(UC_ARM_REG_XPSR, kXpsrThumb);
  setReg(UC_ARM_REG_LR, kLrAtReset);
  setReg(UC_ARM_REG_PSP, 0);
  exceptions_.clearActive();
  debug_.forgetWatchTrigger();
}

const BlockCost& CortexM4::costOf(uint32_t address, uint32_t size) {
  const uint64_t key = (uint64_t(address) << 32) | size;
  CostSlot& slot = costTable_[(address >> 1) % kCostTableSize];
  if (slot.key == key) return *slot.cost;
  auto it = costs_.find(key);
  if (it == costs_.end()) {
    std::vector<uint8_t> code(size);
    readMemory(address, code.data(), size);
    it = costs_.emplace(key, decoder_.block(code.data(), size, address)).first;
  }
  slot = CostSlot{key, &it->second};
  return it->second;
}

void CortexM4::codeChanged() {
  costTable_.fill(CostSlot{});
  costs_.clear();
}

// --- Time slices -------------------------------------------------------------

void CortexM4::onBlock(uc_engine*, uint64_t address, uint32_t size, void* user) {
  static_cast<CortexM4*>(user)->block(static_cast<uint32_t>(address), size);
}

void CortexM4::block(uint32_t address, uint32_t size) {
  if (stepping_) return;  // step() charges the one instruction itself
  if (address - hold_.from < hold_.to - hold_.from) waitForHeldFetch(address);
  // A stop requested here leaves the block unexecuted; its address is the
  // PC to resume at. (A chained block does not store its PC: the register
  // still holds the last instruction the code hook saw, the branch that led
  // here.)
  if (clock_.cycles() >= stopCycle_ || faultPending_ || exceptions_.canTakeNow()) {
    stoppedAtBlock_ = address;
    requestStop();
    return;
  }
  const BlockCost& cost = costOf(address, size);
  if (fastForward_) {
    skipAhead(address, size, cost);
    if (clock_.cycles() >= stopCycle_) {
      stoppedAtBlock_ = address;
      requestStop();
      return;
    }
  }
  ++blocksExecuted_;
  blockStartCycle_ = clock_.cycles();
  if (cost.selfLoop) {
    // Parked on a branch to itself: nothing changes until an event, so time
    // jumps to the end of the slice. In a handler that is where the firmware
    // stops for good (a fault or default handler): time stops there, so the
    // run ends at the same instant however long the slice.
    if (exceptions_.depth() == 0) clock_.advance(stopCycle_ - clock_.cycles());
    state_ = State::Parked;
    blockStart_ = address;
    block_ = nullptr;
    stoppedAtBlock_ = address;
    requestStop();
    return;
  }
  uint64_t cycles = cost.cycles;
  if (address != fallThrough_) cycles += CycleCost::kPipelineRefill;
  fallThrough_ = cost.alwaysBranches ? UINT32_MAX : address + size;
  blockStart_ = address;
  blockEnd_ = address + size;
  block_ = &cost;
  blockFirstCycle_ = clock_.cycles() + (cycles - cost.cycles);
  fpCheckAt_ = cost.firstFp >= 0 ? address + 2 * static_cast<uint32_t>(cost.firstFp) : UINT32_MAX;
  clock_.advance(cycles);
  instructions_ += cost.instructions;
}

void CortexM4::waitForHeldFetch(uint32_t) {
  const uint64_t until = clock_.cycleAt(hold_.until);
  if (clock_.cycles() < until) clock_.advance(until - clock_.cycles());
  else hold_ = FetchHold{};
}

void CortexM4::codeRewritten(uint32_t from, uint32_t to) {
  rewrittenFrom_ = std::min(rewrittenFrom_, from);
  rewrittenTo_ = std::max(rewrittenTo_, to);
}

void CortexM4::dropRewrittenCode() {
  if (rewrittenFrom_ >= rewrittenTo_) return;
  uc_ctl_remove_cache(uc_, rewrittenFrom_, rewrittenTo_);
  codeChanged();
  rewrittenFrom_ = UINT32_MAX;
  rewrittenTo_ = 0;
}

// The skipper answers how far time jumps before this block; a countdown
// leaves its register and flags as its last skipped pass would.
void CortexM4::skipAhead(uint32_t address, uint32_t size, const BlockCost& cost) {
  const IdleSkipper::Jump jump = skipper_.atBlock(
      {address, size, fallThrough_, clock_.cycles(), stopCycle_, instructions_, exceptions_.taken(),
       exceptions_.depth()},
      cost);
  if (jump.countdown) {
    const uint32_t xpsr = reg(UC_ARM_REG_XPSR);
    setReg(kCoreRegisterIds[jump.countdownRegister], jump.countdownValue);
    setReg(UC_ARM_REG_APSR_NZCV, (xpsr & ~kXpsrNzcv & kXpsrFlags) | jump.nzcv);
  }
  clock_.advance(jump.cycles);
  instructions_ += jump.instructions;
}

CortexM4::State CortexM4::run(uint64_t stopCycle) {
  if (state_ == State::Halted) return state_;
  state_ = State::Running;
  stopCycle_ = stopCycle;
  skipper_.forget();
  ++slices_;
  if (sleeping_) {
    sleep();
    if (sleeping_) return state_;
  }
  takeInvalidState();
  if (state_ == State::FaultEntry) return state_;
  takePendingFault();
  // A breakpoint where the processor resumes has already stopped it; one at
  // the handler of an exception taken now has not.
  debug_.resumeAt(pc());
  takePendingException();
  if (state_ == State::Halted) return state_;
  if (pc() != debug_.resumeAddress()) debug_.resumeAt(UINT32_MAX);
  stopRequested_ = false;
  dropRewrittenCode();
  uc_err err = uc_emu_start(uc_, pc() | 1, kNoExit, 0, 0);
  if (stoppedAtBlock_ != UINT32_MAX) setPc(stoppedAtBlock_);
  stoppedAtBlock_ = UINT32_MAX;
  recordRunError(err);
  takePendingFault();
  // Only wfi ends a run that was not asked to stop.
  if (err == UC_ERR_OK && !stopRequested_ && state_ == State::Running && afterWaitForInterrupt()) sleeping_ = true;
  if (sleeping_) sleep();
  return state_;
}

// Invalid accesses were reported and turned into a fault by onUnmapped;
// anything else Unicorn stops on is a processor error of its own.
void CortexM4::recordRunError(uc_err err) {
  if (err == UC_ERR_OK || state_ == State::Halted || faultPending_) return;
  if (err == UC_ERR_INSN_INVALID) {
    errors_.guestError("undefined instruction");
    nvic_.recordUsageFault(Nvic::kCfsrUndefInstr);
    pendingFaultException_ = Nvic::kUsageFault;
  } else {
    errors_.guestError(std::string("processor stopped: ") + uc_strerror(err));
    nvic_.recordForcedHardFault();
    pendingFaultException_ = Nvic::kHardFault;
  }
  faultPending_ = true;
}

// EPSR.T clear (only a debugger's write of xPSR leaves it so; every
// exception entry and return sets it): the instruction at the PC is not
// executed but raises a usage fault, INVSTATE, with its own address stacked.
void CortexM4::takeInvalidState() {
  if (!thumbClear_ || state_ == State::Halted) return;
  nvic_.recordUsageFault(Nvic::kCfsrInvState);
  fault(Nvic::kUsageFault, "invalid state: EPSR.T is clear (xPSR was written without the Thumb bit, bit 24)");
}

void CortexM4::takePendingFault() {
  if (!faultPending_ || state_ == State::Halted) return;
  faultPending_ = false;
  fault(pendingFaultException_, "");
}

// Unicorn ends the run at wfi with the PC after it.
bool CortexM4::afterWaitForInterrupt() const {
  constexpr uint16_t kWfi = 0xBF30, kWfiWide0 = 0xF3AF, kWfiWide1 = 0x8003;
  const uint32_t at = pc();
  uint16_t before[2] = {0, 0};
  if (at < 4 || uc_mem_read(uc_, at - 4, before, sizeof before) != UC_ERR_OK) return false;
  return before[1] == kWfi || (before[0] == kWfiWide0 && before[1] == kWfiWide1);
}

// Asleep in wfi: time passes to the end of the slice until an interrupt is
// pending that would be taken were PRIMASK clear.
void CortexM4::sleep() {
  if (nvic_.anythingPending() && nvic_.nextToTake(false) != 0) {
    sleeping_ = false;
    return;
  }
  if (clock_.cycles() < stopCycle_) clock_.advance(stopCycle_ - clock_.cycles());
}

void CortexM4::takePendingException() {
  if (state_ != State::Halted) exceptions_.takePending();
}

void CortexM4::redirect(uint32_t address) {
  block_ = nullptr;
  fallThrough_ = address;
}

void CortexM4::entered(int exception, uint32_t returnAddress) {
  if (onExceptionEntry) onExceptionEntry(exception, returnAddress);
}

void CortexM4::fault(int exception, const std::string& why) {
  exceptions_.fault(exception, why);
  if (stopAtFaultEntry && state_ != State::Halted) {
    state_ = State::FaultEntry;
    uc_emu_stop(uc_);
  }
}

namespace {

// Unicorn's exceptions that are usage faults: their CFSR bit and report.
struct UsageFaultCause {
  uint32_t intno;
  uint32_t cfsrBit;
  const char* what;
};
constexpr UsageFaultCause kUsageFaultCauses[] = {
    {kExcpUdef, Nvic::kCfsrUndefInstr, "undefined instruction"},
    {kExcpNoCp, Nvic::kCfsrNoCp, "floating-point instruction with the coprocessor disabled (CPACR)"},
    {kExcpInvState, Nvic::kCfsrInvState, "branch to ARM state (an address without the Thumb bit)"},
    {kExcpUnaligned, Nvic::kCfsrUnaligned, "unaligned multiple or doubleword access"},
    {kExcpDivByZero, Nvic::kCfsrDivByZero, "division by zero"},
};

}  // namespace

void CortexM4::onInterrupt(uc_engine*, uint32_t intno, void* user) {
  auto* cpu = static_cast<CortexM4*>(user);
  cpu->skipper_.exceptionTaken();
  uint32_t pc = cpu->pc();
  switch (intno) {
    case kExcpExceptionExit:
      cpu->exceptions_.returnFrom(pc | 1);
      return;
    case kExcpSwi:
      // Taken at once, or a hard fault when it cannot preempt what runs.
      cpu->exceptions_.fault(Nvic::kSvCall, "");
      return;
    case kExcpBkpt:
      cpu->halt("breakpoint instruction at " + hex32(pc));
      return;
    case kExcpPrefetchAbort:  // a fetch from a peripheral's register window
      cpu->fault(cpu->recordFetchFault(pc), "");
      return;
    default:
      for (const UsageFaultCause& cause : kUsageFaultCauses) {
        if (cause.intno != intno) continue;
        cpu->nvic_.recordUsageFault(cause.cfsrBit);
        cpu->fault(Nvic::kUsageFault, cause.what);
        return;
      }
      cpu->fault(Nvic::kHardFault, "processor exception " + std::to_string(intno));
      return;
  }
}

bool CortexM4::onUnmapped(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user) {
  auto* cpu = static_cast<CortexM4*>(user);
  const uint32_t addr = static_cast<uint32_t>(address);
  switch (type) {
    case UC_MEM_WRITE_PROT:
      cpu->busFault(addr, true, "flash is not writable by stores");
      break;
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
      if (cpu->faultPending_) break;
      cpu->pendingFaultException_ = cpu->recordFetchFault(addr);
      cpu->faultPending_ = true;
      cpu->stopCycle_ = 0;
      break;
    default:
      cpu->busFault(addr, type == UC_MEM_WRITE_UNMAPPED, "nothing is mapped there");
      break;
  }
  return false;
}

// A load's bus error is precise (BFAR holds the address); a store's is
// imprecise, the write buffer having let the processor go on (BFAR
// untouched), except on the strongly-ordered private peripheral bus.
void CortexM4::busFault(uint32_t address, bool write, const std::string& why) {
  errors_.guestError(std::string("bus fault: ") + (write ? "write to " : "read of ") + hex32(address) + " (" +
                     why + ")");
  if (faultPending_) return;
  const bool buffered = write && !(address >= kPrivatePeripheralBusBase && address < kPrivatePeripheralBusEnd);
  nvic_.recordBusFault(buffered ? Nvic::BusError::ImpreciseData : Nvic::BusError::PreciseData, address);
  faultPending_ = true;
  pendingFaultException_ = Nvic::kBusFault;
  stopCycle_ = 0;  // taken at the next block boundary
}

// A failed instruction fetch: from an execute-never region of the default
// memory map (peripherals, devices, system) a memory management fault
// (IACCVIOL), elsewhere a bus error (IBUSERR). Neither names the address in
// MMFAR or BFAR; the stacked PC does.
int CortexM4::recordFetchFault(uint32_t address) {
  const bool executeNever = (address >= kPeripheralRegionBase && address < kExternalRamBase) ||
                            address >= kDeviceRegionBase;
  if (executeNever) {
    errors_.guestError("memory management fault: instruction fetch from " + hex32(address) +
                       " (execute-never: peripheral or system space)");
    nvic_.recordFetchAccessViolation();
    return Nvic::kMemManage;
  }
  errors_.guestError("bus fault: read of " + hex32(address) + " (instruction fetch where there is no code memory)");
  nvic_.recordBusFault(Nvic::BusError::Fetch, address);
  return Nvic::kBusFault;
}

void CortexM4::onInstruction(uc_engine*, uint64_t address, uint32_t, void* user) {
  auto* cpu = static_cast<CortexM4*>(user);
  if (static_cast<uint32_t>(address) == cpu->fpCheckAt_) cpu->checkFpAccess();
}

bool CortexM4::fpEnabled() const {
  // CP10 and CP11 carry the FPU: full access (11), or privileged access (01)
  // for privileged code.
  const uint32_t cp10 = (nvic_.cpacr() >> kCpacrCp10Shift) & 3;
  return cp10 == 3 || (cp10 == 1 && exceptions_.privileged());
}

// The processor checks CPACR when a floating-point instruction executes:
// with no access granted it is a usage fault (NOCP) on that instruction;
// with access, a lazily reserved FP frame is filled first (the 17 cycles
// delay the rest of the block).
void CortexM4::checkFpAccess() {
  fpCheckAt_ = UINT32_MAX;
  if (fpEnabled()) {
    const uint64_t cycles = exceptions_.preserveFpState();
    clock_.advance(cycles);
    blockFirstCycle_ += cycles;
    return;
  }
  nvic_.recordUsageFault(Nvic::kCfsrNoCp);
  fault(Nvic::kUsageFault,
        "floating-point instruction with the FPU off (CPACR grants no access to CP10/CP11; enable it first)");
}

// What is due by the start of the accessing block runs first; the access
// itself happens at the cycle its instruction completes.
uint64_t CortexM4::beginAccess() {
  if (beforePeripheralAccess) beforePeripheralAccess(blockStartCycle_);
  const uint32_t offset = pc() - blockStart_;
  if (!block_ || offset / 2 >= block_->doneAt.size()) return clock_.cycles();
  return std::min(clock_.cycles(), blockFirstCycle_ + block_->doneAt[offset / 2]);
}

// --- Debugger stops ----------------------------------------------------------

CortexM4::State CortexM4::step() {
  if (state_ == State::Halted) return state_;
  state_ = State::Running;
  stopCycle_ = UINT64_MAX;
  if (thumbClear_) {
    takeInvalidState();
  } else if (faultPending_) {
    takePendingFault();
  } else if (exceptions_.canTakeNow()) {
    takePendingException();
  } else {
    const uint32_t at = pc();
    uint8_t code[4] = {};
    uint32_t length = 2;
    uint64_t cycles = 1;
    fpCheckAt_ = UINT32_MAX;
    if (uc_mem_read(uc_, at, code, sizeof code) == UC_ERR_OK || uc_mem_read(uc_, at, code, 2) == UC_ERR_OK) {
      length = thumbLength(static_cast<uint16_t>(code[0] | (code[1] << 8)));
      const BlockCost one = decoder_.block(code, length, at);
      cycles = one.cycles;
      if (one.firstFp >= 0) fpCheckAt_ = at;
    }
    if (at != fallThrough_) cycles += CycleCost::kPipelineRefill;
    blockStartCycle_ = clock_.cycles();
    clock_.advance(cycles);
    ++instructions_;
    blockStart_ = at;
    blockEnd_ = at + length;
    block_ = nullptr;  // a peripheral access of this instruction happens as it completes
    fallThrough_ = at + length;  // an exception entered or returned inside sets its own
    debug_.resumeAt(at);
    stepping_ = true;
    dropRewrittenCode();
    // Unicorn counts instructions through a hook that code translated
    // earlier does not call: translate this instruction anew.
    uc_ctl_remove_cache(uc_, at, at + length);
    const uint64_t exceptionsBefore = exceptions_.taken();
    uc_err err = uc_emu_start(uc_, at | 1, kNoExit, 0, 1);
    stepping_ = false;
    debug_.forgetWatchTrigger();  // the step stops after this instruction anyway
    recordRunError(err);
    if (faultPending_ && state_ != State::Halted) {
      takePendingFault();
    } else if (state_ != State::Halted && exceptions_.taken() == exceptionsBefore && fallThrough_ == at + length &&
               pc() != at + length) {
      // A taken branch: the refill belongs to this instruction.
      clock_.advance(CycleCost::kPipelineRefill);
      fallThrough_ = pc();
    }
  }
  if (state_ != State::Halted && state_ != State::FaultEntry) state_ = State::Stepped;
  return state_;
}

void CortexM4::stopAtBreakpoint(uint32_t address) {
  state_ = State::Breakpoint;
  stopInsideBlock(address);
  requestStop();
}

void CortexM4::stopAtWatchpoint(uint32_t address) {
  state_ = State::Watchpoint;
  stopInsideBlock(address);
  requestStop();
}

// The block the processor stops in was charged in full when it began; the
// instructions from `address` on did not run, so their cycles go back. The
// rest of the block is charged again when execution resumes there.
void CortexM4::stopInsideBlock(uint32_t address) {
  const uint32_t start = blockStart_, end = blockEnd_;
  fallThrough_ = address;
  if (address < start || address >= end) return;
  const BlockCost& whole = costOf(start, end - start);
  uint32_t ranCycles = 0, ranInstructions = 0;
  if (address > start) {
    const BlockCost& ran = costOf(start, address - start);
    ranCycles = ran.cycles;
    ranInstructions = ran.instructions;
  }
  if (whole.cycles >= ranCycles && clock_.takeBack(whole.cycles - ranCycles))
    instructions_ -= whole.instructions - ranInstructions;
}

void CortexM4::requestStop() {
  stopRequested_ = true;
  uc_emu_stop(uc_);
}

void CortexM4::halt(const std::string& why) {
  state_ = State::Halted;
  haltReason_ = why;
  requestStop();
}

}  // namespace tm4c
