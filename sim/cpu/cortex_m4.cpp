#include "cortex_m4.h"

#include "cpu/system_registers.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tm4c {

namespace {

// Unicorn's interrupt numbers for the M profile (QEMU's EXCP_*).
constexpr uint32_t kExcpUdef = 1;
constexpr uint32_t kExcpSwi = 2;
constexpr uint32_t kExcpBkpt = 7;
constexpr uint32_t kExcpExceptionExit = 8;
constexpr uint32_t kExcpNoCp = 17;
constexpr uint32_t kExcpInvState = 18;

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
constexpr uint32_t kNoExit = 0xFFFFFFFE;  // never reached: slices end from the block hook
constexpr uint32_t kCpacrCp10Shift = 20;
constexpr uint64_t kCodeRegionsBase = 0x00000000, kCodeRegionsEnd = 0x3FFFFFFF;  // code and SRAM regions
constexpr uint32_t kXpsrNzcv = 0xF0000000;
constexpr uint32_t kXpsrN = 1u << 31, kXpsrC = 1u << 29, kXpsrV = 1u << 28;

// What a loop pass must leave as it found it.
int kCoreRegisterIds[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,      UC_ARM_REG_R2,      UC_ARM_REG_R3,
                          UC_ARM_REG_R4,  UC_ARM_REG_R5,      UC_ARM_REG_R6,      UC_ARM_REG_R7,
                          UC_ARM_REG_R8,  UC_ARM_REG_R9,      UC_ARM_REG_R10,     UC_ARM_REG_R11,
                          UC_ARM_REG_R12, UC_ARM_REG_SP,      UC_ARM_REG_LR,      UC_ARM_REG_XPSR,
                          UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_CONTROL};

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

}  // namespace

CortexM4::CortexM4(SystemClock& clock, Nvic& nvic, GuestErrors& errors)
    : clock_(clock), nvic_(nvic), errors_(errors) {
  check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "open");
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "select Cortex-M4");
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

CortexM4::~CortexM4() {
  if (uc_) uc_close(uc_);
}

void CortexM4::mapMemory(uint32_t base, uint32_t size, bool writable, const std::string& name) {
  uint32_t perms = UC_PROT_READ | UC_PROT_EXEC | (writable ? UC_PROT_WRITE : 0);
  check(uc_mem_map(uc_, base, size, perms), ("map " + name).c_str());
  mapped_.emplace_back(base, base + size);
}

void CortexM4::mapPeripheral(Peripheral& peripheral, std::function<bool()> clocked) {
  mmio_.push_back(
      std::make_unique<Mmio>(Mmio{this, peripheral.base(), &peripheral, std::move(clocked), peripheral.name()}));
  check(uc_mmio_map(uc_, peripheral.base(), peripheral.size(), &CortexM4::mmioRead, mmio_.back().get(),
                    &CortexM4::mmioWrite, mmio_.back().get()),
        ("map " + peripheral.name()).c_str());
  mapped_.emplace_back(peripheral.base(), peripheral.base() + peripheral.size());
}

void CortexM4::mapUnmodelled(uint32_t base, uint32_t size, const std::string& name) {
  const uint64_t end = uint64_t(base) + size;
  std::vector<std::pair<uint32_t, uint32_t>> taken = mapped_;
  std::sort(taken.begin(), taken.end());
  uint64_t cursor = base;
  auto mapGap = [&](uint64_t from, uint64_t to) {
    if (to <= from) return;
    mmio_.push_back(std::make_unique<Mmio>(Mmio{this, static_cast<uint32_t>(from), nullptr, nullptr, name}));
    check(uc_mmio_map(uc_, from, to - from, &CortexM4::mmioRead, mmio_.back().get(), &CortexM4::mmioWrite,
                      mmio_.back().get()),
          ("map " + name).c_str());
    mapped_.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
  };
  for (const auto& [from, to] : taken) {
    if (to <= cursor || from >= end) continue;
    mapGap(cursor, std::min<uint64_t>(from, end));
    cursor = std::max<uint64_t>(cursor, to);
  }
  mapGap(cursor, end);
}

void CortexM4::writeMemory(uint32_t address, const void* data, size_t size) {
  check(uc_mem_write(uc_, address, data, size), ("write memory at " + hex32(address)).c_str());
}

void CortexM4::readMemory(uint32_t address, void* data, size_t size) const {
  check(uc_mem_read(uc_, address, data, size), ("read memory at " + hex32(address)).c_str());
}

uint32_t CortexM4::reg(int ucRegister) const {
  uint32_t v = 0;
  uc_reg_read(uc_, ucRegister, &v);
  return v;
}

void CortexM4::setReg(int ucRegister, uint32_t value) { uc_reg_write(uc_, ucRegister, &value); }

uint32_t CortexM4::pc() const { return reg(UC_ARM_REG_PC); }

// Unicorn takes the Thumb state from bit 0 of a PC write, as BX does; the
// M profile only runs Thumb code.
void CortexM4::setPc(uint32_t address) { setReg(UC_ARM_REG_PC, address | 1u); }

bool CortexM4::primask() const { return reg(UC_ARM_REG_PRIMASK) & 1; }

void CortexM4::reset() {
  uint32_t vectors[2];
  readMemory(0, vectors, sizeof vectors);
  activeStack_.clear();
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
  setReg(UC_ARM_REG_LR, 0xFFFFFFFF);
  sleeping_ = false;
  setReg(UC_ARM_REG_SP, vectors[0]);
  if (!(vectors[1] & 1)) {
    halt("the reset vector " + hex32(vectors[1]) + " lacks the Thumb bit; the image's vector table is wrong");
    return;
  }
  setPc(vectors[1]);
  fallThrough_ = vectors[1] & ~1u;
}

const BlockCost& CortexM4::costOf(uint32_t address, uint32_t size) {
  uint64_t key = (uint64_t(address) << 32) | size;
  auto it = costs_.find(key);
  if (it != costs_.end()) return it->second;
  std::vector<uint8_t> code(size);
  readMemory(address, code.data(), size);
  return costs_.emplace(key, decoder_.block(code.data(), size, address)).first->second;
}

bool CortexM4::inItBlock() const {
  return reg(UC_ARM_REG_XPSR) & (kXpsrItLow | kXpsrItHigh);
}

int CortexM4::nextException() const {
  return nvic_.nextToTake(primask(), static_cast<uint8_t>(reg(UC_ARM_REG_BASEPRI)), reg(UC_ARM_REG_FAULTMASK) & 1);
}

bool CortexM4::canTakeInterruptNow() const {
  return nvic_.anythingPending() && nextException() != 0 && !inItBlock();
}

void CortexM4::onBlock(uc_engine*, uint64_t address, uint32_t size, void* user) {
  static_cast<CortexM4*>(user)->block(static_cast<uint32_t>(address), size);
}

void CortexM4::block(uint32_t address, uint32_t size) {
  if (stepping_) return;  // step() charges the one instruction itself
  // A stop requested here leaves the block unexecuted; its address is the
  // PC to resume at. (A chained block does not store its PC: the register
  // still holds the last instruction the code hook saw, the branch that led
  // here.)
  if (clock_.cycles() >= stopCycle_ || faultPending_ || canTakeInterruptNow()) {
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
    if (activeStack_.empty()) clock_.advance(stopCycle_ - clock_.cycles());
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

// --- Fast-forward ------------------------------------------------------------
//
// Why skipping is exact: a pass that stores nothing and reads only pure
// peripheral registers sees the same memory and the same registers each
// time round while no event runs, and no event runs inside a slice; with
// every core register (flags, IT state and masks included) and the
// fall-through address the same at the head, the next pass takes the same
// blocks, costs the same cycles and finds the same interrupts pending. Only
// whole passes that end before the slice's stop are skipped.

bool CortexM4::CoreRegisters::operator==(const CoreRegisters& o) const {
  return std::equal(std::begin(value), std::end(value), std::begin(o.value));
}

CortexM4::CoreRegisters CortexM4::coreRegisters() const {
  CoreRegisters r;
  void* out[kCoreRegisters];
  for (int i = 0; i < kCoreRegisters; ++i) out[i] = &r.value[i];
  uc_reg_read_batch(uc_, kCoreRegisterIds, out, kCoreRegisters);
  return r;
}

void CortexM4::skipAhead(uint32_t address, uint32_t size, const BlockCost& cost) {
  if (cost.countdownStep && address != fallThrough_ && skipCountdown(cost)) {
    pass_.head = kNoHead;
    return;
  }
  if (pass_.head == address) {
    skipPasses();
    watchFrom(address, size, cost);
    return;
  }
  if (pass_.head != kNoHead) {
    if (pass_.blocks == kMaxPassBlocks) {
      pass_.head = kNoHead;  // too long a pass to be an idle loop
    } else {
      pass_.clean = pass_.clean && cost.storeFree;
      pass_.blockStart[pass_.blocks] = address;
      pass_.blockEnd[pass_.blocks++] = address + size;
      return;
    }
  }
  if (address < fallThrough_) watchFrom(address, size, cost);  // a backward branch: a loop's head
}

void CortexM4::watchFrom(uint32_t head, uint32_t size, const BlockCost& cost) {
  pass_.head = head;
  pass_.clean = cost.storeFree;
  pass_.fallThrough = fallThrough_;
  pass_.cycle = clock_.cycles();
  pass_.instructions = instructions_;
  pass_.exceptions = exceptionsTaken_;
  pass_.depth = activeStack_.size();
  pass_.blocks = 1;
  pass_.blockStart[0] = head;
  pass_.blockEnd[0] = head + size;
  pass_.registers = coreRegisters();
}

// At the head again, after one whole pass.
void CortexM4::skipPasses() {
  if (!pass_.clean || pass_.fallThrough != fallThrough_ || pass_.exceptions != exceptionsTaken_ ||
      pass_.depth != activeStack_.size() || !(coreRegisters() == pass_.registers) || breakpointIn(pass_))
    return;
  const uint64_t cycles = clock_.cycles() - pass_.cycle;
  if (cycles == 0 || clock_.cycles() >= stopCycle_) return;
  const uint64_t passes = (stopCycle_ - clock_.cycles()) / cycles;
  clock_.advance(passes * cycles);
  instructions_ += passes * (instructions_ - pass_.instructions);
  passesSkipped_ += passes;
}

bool CortexM4::breakpointIn(const PassWatch& pass) const {
  if (breakpoints_.empty()) return false;
  for (uint32_t i = 0; i < pass.blocks; ++i) {
    auto it = breakpoints_.lower_bound(pass.blockStart[i]);
    if (it != breakpoints_.end() && it->first < pass.blockEnd[i]) return true;
  }
  return false;
}

// Entered by the branch back (so each pass costs the block plus a refill),
// with N passes left: m = min(N - 1, passes that end before the stop) are
// taken at once, leaving the register and the flags as the last of them
// leaves them. The final pass, which falls through, runs as usual.
bool CortexM4::skipCountdown(const BlockCost& cost) {
  if (clock_.cycles() >= stopCycle_ || inItBlock()) return false;
  const int id = kCoreRegisterIds[cost.countdownRegister];
  const uint32_t value = reg(id), step = cost.countdownStep;
  if (value % step != 0) return false;
  const bool powerOfTwo = (step & (step - 1)) == 0;
  const uint64_t left = value ? value / step : powerOfTwo ? (uint64_t(1) << 32) / step : 0;
  if (left < 2) return false;
  const uint64_t cycles = cost.cycles + CycleCost::kPipelineRefill;
  const uint64_t passes = std::min<uint64_t>(left - 1, (stopCycle_ - clock_.cycles()) / cycles);
  if (passes == 0) return false;
  const uint32_t before = value - static_cast<uint32_t>(passes - 1) * step;  // at the last skipped subs
  const uint32_t after = before - step;
  const bool overflow = ((before ^ step) & (before ^ after)) >> 31;
  const uint32_t flags = (after & kXpsrN) | (before >= step ? kXpsrC : 0) | (overflow ? kXpsrV : 0);
  const uint32_t xpsr = reg(UC_ARM_REG_XPSR);
  setReg(id, after);
  setReg(UC_ARM_REG_APSR_NZCV, (xpsr & ~kXpsrNzcv & kXpsrFlags) | flags);
  clock_.advance(passes * cycles);
  instructions_ += passes * cost.instructions;
  passesSkipped_ += passes;
  return true;
}

void CortexM4::notePeripheralRead(const Mmio& m, uint64_t offset, unsigned size) {
  if (pass_.head == kNoHead) return;
  const bool pure = m.peripheral && size == 4 && (offset & 3) == 0 && (!m.clocked || m.clocked()) &&
                    m.peripheral->readIsPure(static_cast<uint32_t>(offset));
  if (!pure) pass_.clean = false;
}

CortexM4::State CortexM4::run(uint64_t stopCycle) {
  if (state_ == State::Halted) return state_;
  state_ = State::Running;
  stopCycle_ = stopCycle;
  pass_.head = kNoHead;  // events since the last slice may have changed what a loop reads
  ++slices_;
  if (sleeping_) {
    sleep();
    if (sleeping_) return state_;
  }
  if (faultPending_) {
    faultPending_ = false;
    escalateFault(pendingFaultException_, "");
  }
  // A breakpoint where the processor resumes has already stopped it; one at
  // the handler of an exception taken now has not.
  resumeAt_ = pc();
  takePendingException();
  if (state_ == State::Halted) return state_;
  if (pc() != resumeAt_) resumeAt_ = UINT32_MAX;
  stopRequested_ = false;
  uc_err err = uc_emu_start(uc_, pc() | 1, kNoExit, 0, 0);
  if (stoppedAtBlock_ != UINT32_MAX) setPc(stoppedAtBlock_);
  stoppedAtBlock_ = UINT32_MAX;
  if (err != UC_ERR_OK && state_ != State::Halted) {
    // Invalid accesses were reported and turned into a fault by onUnmapped;
    // anything else is a processor error of its own.
    if (!faultPending_ && err == UC_ERR_INSN_INVALID) {
      errors_.guestError("undefined instruction");
      nvic_.recordUsageFault(Nvic::kCfsrUndefInstr);
      faultPending_ = true;
      pendingFaultException_ = Nvic::kUsageFault;
    } else if (!faultPending_) {
      errors_.guestError(std::string("processor stopped: ") + uc_strerror(err));
      faultPending_ = true;
      pendingFaultException_ = Nvic::kHardFault;
      nvic_.recordForcedHardFault();
    }
  }
  if (faultPending_ && state_ != State::Halted) {
    faultPending_ = false;
    escalateFault(pendingFaultException_, "");
  }
  // Only wfi ends a run that was not asked to stop.
  if (err == UC_ERR_OK && !stopRequested_ && state_ == State::Running && afterWaitForInterrupt()) sleeping_ = true;
  if (sleeping_) sleep();
  return state_;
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
  if (state_ == State::Halted || !nvic_.anythingPending() || inItBlock()) return;
  int exception = nextException();
  if (!exception) return;
  if (stillEntering()) {
    arriveLate(exception);
    return;
  }
  enterException(exception, pc());
}

bool CortexM4::stillEntering() const {
  return entered_.exception != 0 && !activeStack_.empty() && activeStack_.back() == entered_.exception &&
         clock_.cycles() == entered_.endCycle && pc() == entered_.handler;
}

// A higher-priority exception that arrives while another is being entered
// is taken instead, on the frame already stacked; the first one stays
// pending and follows by tail-chaining.
void CortexM4::arriveLate(int exception) {
  const int displaced = activeStack_.back();
  uint32_t handler = 0;
  if (!handlerOf(exception, handler)) return;
  nvic_.returnToPending(displaced);
  nvic_.acknowledge(exception);
  activeStack_.back() = exception;
  setReg(UC_ARM_REG_XPSR, (reg(UC_ARM_REG_XPSR) & ~kXpsrIpsrMask) | static_cast<uint32_t>(exception));
  setPc(handler);
  fallThrough_ = handler;
  entered_ = Entered{exception, clock_.cycles(), handler};
  ++exceptionsTaken_;
  if (onExceptionEntry) onExceptionEntry(exception, stackedReturnAddress());
}

uint32_t CortexM4::stackedReturnAddress() const {
  uint32_t address = 0;
  readMemory(reg(UC_ARM_REG_SP) + 6 * 4, &address, 4);
  return address;
}

bool CortexM4::handlerOf(int exception, uint32_t& handler) {
  uint32_t vector = 0;
  readMemory(nvic_.vtor() + 4 * static_cast<uint32_t>(exception), &vector, 4);
  if (!(vector & 1)) {
    halt("vector " + std::to_string(exception) + " is " + hex32(vector) +
         ": no Thumb handler there (a reserved or empty slot of the vector table)");
    return false;
  }
  handler = vector & ~1u;
  return true;
}

void CortexM4::enterException(int exception, uint32_t returnAddress) {
  uint32_t control = reg(UC_ARM_REG_CONTROL);
  if (control & kControlFpca) {
    halt("exception " + std::to_string(exception) +
         " with a floating-point context active: the extended stack frame is not modelled");
    return;
  }
  if (activeStack_.empty() && (control & kControlSpsel)) {
    halt("exception " + std::to_string(exception) + " from code on the process stack: not modelled");
    return;
  }
  const uint32_t xpsr = reg(UC_ARM_REG_XPSR);
  const uint32_t sp = reg(UC_ARM_REG_SP);
  uint32_t frame = sp - kFrameWords * 4;
  const bool padded = frame & 4;
  frame &= ~7u;
  uint32_t words[kFrameWords] = {reg(UC_ARM_REG_R0), reg(UC_ARM_REG_R1),
                                 reg(UC_ARM_REG_R2), reg(UC_ARM_REG_R3),
                                 reg(UC_ARM_REG_R12), reg(UC_ARM_REG_LR),
                                 returnAddress & ~1u, (xpsr & ~kXpsrStackAligned) | (padded ? kXpsrStackAligned : 0)};
  if (uc_mem_write(uc_, frame, words, sizeof words) != UC_ERR_OK) {
    halt("stacking for exception " + std::to_string(exception) + " failed: the frame at " + hex32(frame) +
         " is outside RAM (stack overflow?)");
    return;
  }
  uint32_t handler = 0;
  if (!handlerOf(exception, handler)) return;
  setReg(UC_ARM_REG_SP, frame);
  setReg(UC_ARM_REG_LR, activeStack_.empty() ? kExcReturnThreadMsp : kExcReturnHandler);
  setReg(UC_ARM_REG_XPSR, (xpsr & kXpsrFlags) | kXpsrThumb | static_cast<uint32_t>(exception));
  startHandler(exception, handler, kExceptionEntryCycles, returnAddress);
}

void CortexM4::returnFromException(uint32_t excReturn) {
  if (activeStack_.empty()) {
    halt("exception return (" + hex32(excReturn) + ") from thread mode");
    return;
  }
  if ((excReturn & kExcReturnModeMask) == kExcReturnThreadPspBits) {
    halt("exception return to the process stack: not modelled");
    return;
  }
  int exception = activeStack_.back();
  activeStack_.pop_back();
  nvic_.complete(exception);
  // Every exception return but NMI's clears FAULTMASK.
  if (exception != Nvic::kNmi) setReg(UC_ARM_REG_FAULTMASK, 0);
  // An exception that can preempt the code being returned to is taken at
  // once, on the same frame (tail-chained).
  if (const int next = nextException()) {
    tailChain(next, excReturn);
    return;
  }
  uint32_t sp = reg(UC_ARM_REG_SP);
  uint32_t words[kFrameWords];
  if (uc_mem_read(uc_, sp, words, sizeof words) != UC_ERR_OK) {
    halt("unstacking from " + hex32(sp) + " failed: the stack pointer left RAM");
    return;
  }
  const uint32_t xpsr = words[7];
  setReg(UC_ARM_REG_R0, words[0]);
  setReg(UC_ARM_REG_R1, words[1]);
  setReg(UC_ARM_REG_R2, words[2]);
  setReg(UC_ARM_REG_R3, words[3]);
  setReg(UC_ARM_REG_R12, words[4]);
  setReg(UC_ARM_REG_LR, words[5]);
  setReg(UC_ARM_REG_SP, sp + kFrameWords * 4 + ((xpsr & kXpsrStackAligned) ? 4 : 0));
  uint32_t ipsr = activeStack_.empty() ? 0 : static_cast<uint32_t>(activeStack_.back());
  setReg(UC_ARM_REG_XPSR, (xpsr & ~(kXpsrIpsrMask | kXpsrStackAligned)) | kXpsrThumb | ipsr);
  setPc(words[6]);
  clock_.advance(kExceptionReturnCycles);
  block_ = nullptr;
  fallThrough_ = words[6] & ~1u;
}

void CortexM4::tailChain(int exception, uint32_t excReturn) {
  uint32_t handler = 0;
  if (!handlerOf(exception, handler)) return;
  setReg(UC_ARM_REG_LR, excReturn);
  setReg(UC_ARM_REG_XPSR, (reg(UC_ARM_REG_XPSR) & ~kXpsrIpsrMask) | static_cast<uint32_t>(exception));
  startHandler(exception, handler, kTailChainCycles, stackedReturnAddress());
}

// The handler's first instruction runs `cycles` after the exception was
// taken (entry or tail-chain).
void CortexM4::startHandler(int exception, uint32_t handler, uint64_t cycles, uint32_t returnAddress) {
  setPc(handler);
  nvic_.acknowledge(exception);
  activeStack_.push_back(exception);
  clock_.advance(cycles);
  block_ = nullptr;
  fallThrough_ = handler;
  entered_ = Entered{exception, clock_.cycles(), handler};
  ++exceptionsTaken_;
  if (onExceptionEntry) onExceptionEntry(exception, returnAddress);
}

void CortexM4::setBreakpoint(uint32_t address) {
  if (breakpoints_.count(address)) return;
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&CortexM4::onCode), this, address, address),
        "breakpoint");
  breakpoints_[address] = hook;
  // Code already translated carries no call to the new hook: translate anew.
  uc_ctl_remove_cache(uc_, address, address + 4);
}

void CortexM4::clearBreakpoint(uint32_t address) {
  auto it = breakpoints_.find(address);
  if (it == breakpoints_.end()) return;
  uc_hook_del(uc_, it->second);
  breakpoints_.erase(it);
  uc_ctl_remove_cache(uc_, address, address + 4);
}

void CortexM4::onCode(uc_engine*, uint64_t address, uint32_t, void* user) {
  auto* cpu = static_cast<CortexM4*>(user);
  if (static_cast<uint32_t>(address) == cpu->resumeAt_) {
    cpu->resumeAt_ = UINT32_MAX;
    return;
  }
  cpu->resumeAt_ = UINT32_MAX;
  if (!cpu->breakpoints_.count(static_cast<uint32_t>(address))) return;
  cpu->state_ = State::Breakpoint;
  cpu->stopInsideBlock(static_cast<uint32_t>(address));
  cpu->requestStop();
}

void CortexM4::onInterrupt(uc_engine*, uint32_t intno, void* user) {
  auto* cpu = static_cast<CortexM4*>(user);
  cpu->pass_.clean = false;  // an exception in the pass
  uint32_t pc = cpu->pc();
  switch (intno) {
    case kExcpExceptionExit:
      cpu->returnFromException(pc | 1);
      return;
    case kExcpSwi:
      cpu->nvic_.setPending(Nvic::kSvCall);
      cpu->enterException(Nvic::kSvCall, pc);
      return;
    case kExcpBkpt:
      cpu->halt("breakpoint instruction at " + hex32(pc));
      cpu->requestStop();
      return;
    case kExcpUdef:
      cpu->nvic_.recordUsageFault(Nvic::kCfsrUndefInstr);
      cpu->escalateFault(Nvic::kUsageFault, "undefined instruction");
      return;
    case kExcpNoCp:
      cpu->nvic_.recordUsageFault(Nvic::kCfsrNoCp);
      cpu->escalateFault(Nvic::kUsageFault, "floating-point instruction with the coprocessor disabled (CPACR)");
      return;
    case kExcpInvState:
      cpu->nvic_.recordUsageFault(Nvic::kCfsrInvState);
      cpu->escalateFault(Nvic::kUsageFault, "branch to ARM state (an address without the Thumb bit)");
      return;
    default:
      cpu->escalateFault(Nvic::kHardFault, "processor exception " + std::to_string(intno));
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
      cpu->busFault(addr, false, "instruction fetch where there is no code memory");
      break;
    default:
      cpu->busFault(addr, type == UC_MEM_WRITE_UNMAPPED, "nothing is mapped there");
      break;
  }
  return false;
}

void CortexM4::onInstruction(uc_engine*, uint64_t address, uint32_t, void* user) {
  auto* cpu = static_cast<CortexM4*>(user);
  if (static_cast<uint32_t>(address) == cpu->fpCheckAt_) cpu->checkFpAccess();
}

bool CortexM4::fpEnabled() const {
  // CP10 and CP11 carry the FPU; privileged (01) or full (11) access lets
  // this privileged code use it.
  const uint32_t cp10 = (nvic_.cpacr() >> kCpacrCp10Shift) & 3;
  return cp10 == 1 || cp10 == 3;
}

// The processor checks CPACR when a floating-point instruction executes:
// with no access granted it is a usage fault (NOCP) on that instruction.
void CortexM4::checkFpAccess() {
  fpCheckAt_ = UINT32_MAX;
  if (fpEnabled()) return;
  nvic_.recordUsageFault(Nvic::kCfsrNoCp);
  escalateFault(Nvic::kUsageFault,
                "floating-point instruction with the FPU off (CPACR grants no access to CP10/CP11; enable it first)");
}

uint64_t CortexM4::accessCycle() const {
  const uint32_t offset = pc() - blockStart_;
  if (!block_ || offset / 2 >= block_->doneAt.size()) return clock_.cycles();
  return std::min(clock_.cycles(), blockFirstCycle_ + block_->doneAt[offset / 2]);
}

CortexM4::AtAccessCycle::AtAccessCycle(CortexM4& cpu) : clock_(cpu.clock_), end_(cpu.clock_.cycles()) {
  clock_.setCycles(cpu.accessCycle());
}

CortexM4::AtAccessCycle::~AtAccessCycle() { clock_.setCycles(end_); }

uint64_t CortexM4::mmioRead(uc_engine*, uint64_t offset, unsigned size, void* user) {
  auto* m = static_cast<Mmio*>(user);
  m->cpu->notePeripheralRead(*m, offset, size);
  if (m->cpu->beforePeripheralAccess) m->cpu->beforePeripheralAccess(m->cpu->blockStartCycle_);
  AtAccessCycle at(*m->cpu);
  const uint32_t address = m->base + static_cast<uint32_t>(offset);
  if (!m->peripheral) {
    char where[kSystemAddressText];
    ReportText text;
    text << "read of " << describeSystemAddress(address, where) << ": no peripheral modelled there ("
         << m->name.c_str() << "), reads 0";
    m->cpu->errors_.guestError(text.c_str());
    return 0;
  }
  if (m->clocked && !m->clocked()) {
    m->cpu->busFault(address, false, m->name + "'s clock is gated off");
    return 0;
  }
  const uint32_t shift = 8 * (offset & 3);
  if (size != 4)
    m->cpu->errors_.guestError(m->name + ": " + std::to_string(size * 8) + "-bit read of " + hex32(address) +
                               "; the model serves 32-bit accesses");
  uint32_t word = m->peripheral->read(static_cast<uint32_t>(offset & ~3ull));
  uint64_t mask = size >= 4 ? 0xFFFFFFFFull : ((1ull << (8 * size)) - 1);
  return (word >> shift) & mask;
}

void CortexM4::mmioWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
  auto* m = static_cast<Mmio*>(user);
  if (m->cpu->beforePeripheralAccess) m->cpu->beforePeripheralAccess(m->cpu->blockStartCycle_);
  AtAccessCycle at(*m->cpu);
  const uint32_t address = m->base + static_cast<uint32_t>(offset);
  if (!m->peripheral) {
    char where[kSystemAddressText];
    ReportText text;
    text << "write of ";
    text.hex(static_cast<uint32_t>(value), 8, false)
        << " to " << describeSystemAddress(address, where) << ": no peripheral modelled there (" << m->name.c_str()
        << "), ignored";
    m->cpu->errors_.guestError(text.c_str());
    return;
  }
  if (m->clocked && !m->clocked()) {
    m->cpu->busFault(address, true, m->name + "'s clock is gated off");
    return;
  }
  if (size != 4)
    m->cpu->errors_.guestError(m->name + ": " + std::to_string(size * 8) + "-bit write to " + hex32(address) +
                               "; the model serves 32-bit accesses");
  const uint32_t shift = 8 * (offset & 3);
  m->peripheral->write(static_cast<uint32_t>(offset & ~3ull), static_cast<uint32_t>(value << shift));
}

void CortexM4::busFault(uint32_t address, bool write, const std::string& why) {
  errors_.guestError(std::string("bus fault: ") + (write ? "write to " : "read of ") + hex32(address) + " (" +
                     why + ")");
  if (faultPending_) return;
  nvic_.recordBusFault(Nvic::BusError::PreciseData, address);
  faultPending_ = true;
  pendingFaultException_ = Nvic::kBusFault;
  stopCycle_ = 0;  // taken at the next block boundary
}

void CortexM4::escalateFault(int exception, const std::string& why) {
  if (!why.empty()) errors_.guestError(why + " at " + hex32(pc()));
  int target = exception;
  if (!nvic_.isEnabled(exception)) {
    target = Nvic::kHardFault;
    if (exception != Nvic::kHardFault) nvic_.recordForcedHardFault();
  }
  int running = currentException();
  if (running && nvic_.priority(running) <= nvic_.priority(target)) {
    halt("lockup: a fault inside " + std::string(running == Nvic::kHardFault ? "the hard fault handler"
                                                                            : "an exception handler") +
         " that cannot be escalated further");
    return;
  }
  nvic_.setPending(target);
  enterException(target, pc());
  if (stopAtFaultEntry && state_ != State::Halted) {
    state_ = State::FaultEntry;
    uc_emu_stop(uc_);
  }
}

// Debugger support. -----------------------------------------------------------

namespace {

constexpr uint32_t kLrAtReset = 0xFFFFFFFF;

// A Thumb instruction is 32 bits wide when its first halfword starts with
// 0b11101, 0b11110 or 0b11111.
uint32_t thumbLength(uint16_t firstHalfword) { return (firstHalfword >> 11) >= 0x1D ? 4 : 2; }

}  // namespace

CortexM4::State CortexM4::step() {
  if (state_ == State::Halted) return state_;
  state_ = State::Running;
  stopCycle_ = UINT64_MAX;
  if (faultPending_) {
    faultPending_ = false;
    escalateFault(pendingFaultException_, "");
  } else if (canTakeInterruptNow()) {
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
    resumeAt_ = at;
    stepping_ = true;
    // Unicorn counts instructions through a hook that code translated
    // earlier does not call: translate this instruction anew.
    uc_ctl_remove_cache(uc_, at, at + length);
    const uint64_t exceptionsBefore = exceptionsTaken_;
    uc_err err = uc_emu_start(uc_, at | 1, kNoExit, 0, 1);
    stepping_ = false;
    watchTriggered_ = false;  // the step stops after this instruction anyway
    if (err != UC_ERR_OK && state_ != State::Halted && !faultPending_) {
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
    if (faultPending_ && state_ != State::Halted) {
      faultPending_ = false;
      escalateFault(pendingFaultException_, "");
    } else if (state_ != State::Halted && exceptionsTaken_ == exceptionsBefore && fallThrough_ == at + length &&
               pc() != at + length) {
      // A taken branch: the refill belongs to this instruction.
      clock_.advance(CycleCost::kPipelineRefill);
      fallThrough_ = pc();
    }
  }
  if (state_ != State::Halted && state_ != State::FaultEntry) state_ = State::Stepped;
  return state_;
}

void CortexM4::setWatchpoint(uint32_t address, uint32_t length, Watch kind) {
  if (length == 0) length = 1;
  for (const Watchpoint& w : watchpoints_)
    if (w.address == address && w.length == length && w.kind == kind) return;
  Watchpoint w{address, length, kind, {}};
  // Unicorn matches a hook on the access's first byte: start early enough to
  // see a wider access that overlaps the watched bytes.
  const uint64_t first = address >= 7 ? address - 7 : 0;
  const uint64_t last = uint64_t(address) + length - 1;
  auto add = [&](int type) {
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, type, reinterpret_cast<void*>(&CortexM4::onWatch), this, first, last),
          "watchpoint");
    w.hooks.push_back(hook);
  };
  if (kind != Watch::Read) add(UC_HOOK_MEM_WRITE);
  if (kind != Watch::Write) add(UC_HOOK_MEM_READ);
  watchpoints_.push_back(std::move(w));
  if (!watchCodeHook_) {
    check(uc_hook_add(uc_, &watchCodeHook_, UC_HOOK_CODE, reinterpret_cast<void*>(&CortexM4::onWatchCode), this,
                      1, 0),
          "watchpoint");
    retranslateMemory();
  }
}

void CortexM4::clearWatchpoint(uint32_t address, uint32_t length, Watch kind) {
  if (length == 0) length = 1;
  for (auto it = watchpoints_.begin(); it != watchpoints_.end(); ++it) {
    if (it->address != address || it->length != length || it->kind != kind) continue;
    for (uc_hook hook : it->hooks) uc_hook_del(uc_, hook);
    watchpoints_.erase(it);
    break;
  }
  if (watchpoints_.empty() && watchCodeHook_) {
    uc_hook_del(uc_, watchCodeHook_);
    watchCodeHook_ = 0;
    retranslateMemory();
  }
}

void CortexM4::onWatch(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
  auto* cpu = static_cast<CortexM4*>(user);
  const bool write = type == UC_MEM_WRITE;
  const uint64_t begin = address, end = address + static_cast<uint64_t>(size);
  for (const Watchpoint& w : cpu->watchpoints_) {
    if (w.kind == Watch::Write && !write) continue;
    if (w.kind == Watch::Read && write) continue;
    if (end <= w.address || begin >= uint64_t(w.address) + w.length) continue;
    if (cpu->watchTriggered_) return;  // the first access of the instruction is the one reported
    cpu->watchTriggered_ = true;
    cpu->watchHit_ = WatchHit{std::max(static_cast<uint32_t>(begin), w.address), w.kind};
    return;
  }
}

// Runs before every instruction while watchpoints are set: the instruction
// before this one made a watched access, so the processor stops here.
void CortexM4::onWatchCode(uc_engine*, uint64_t address, uint32_t, void* user) {
  auto* cpu = static_cast<CortexM4*>(user);
  if (!cpu->watchTriggered_ || cpu->stepping_) return;
  cpu->watchTriggered_ = false;
  cpu->state_ = State::Watchpoint;
  cpu->stopInsideBlock(static_cast<uint32_t>(address));
  cpu->resumeAt_ = UINT32_MAX;
  uc_emu_stop(cpu->uc_);
}

uint64_t CortexM4::reg64(int ucRegister) const {
  uint64_t v = 0;
  uc_reg_read(uc_, ucRegister, &v);
  return v;
}

void CortexM4::setReg64(int ucRegister, uint64_t value) { uc_reg_write(uc_, ucRegister, &value); }

// Code translated before a hook was added carries no call to it. (Unicorn's
// whole-cache flush takes seconds; dropping the ranges of memory is instant.)
void CortexM4::retranslateMemory() {
  for (const auto& [from, to] : mapped_)
    if (inMemory(from)) uc_ctl_remove_cache(uc_, from, to);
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

void CortexM4::resetSpecialRegisters() {
  setReg(UC_ARM_REG_PRIMASK, 0);
  setReg(UC_ARM_REG_BASEPRI, 0);
  setReg(UC_ARM_REG_FAULTMASK, 0);
  setReg(UC_ARM_REG_CONTROL, 0);
  setReg(UC_ARM_REG_XPSR, kXpsrThumb);
  setReg(UC_ARM_REG_LR, kLrAtReset);
  setReg(UC_ARM_REG_PSP, 0);
  activeStack_.clear();
  watchTriggered_ = false;
}

const CortexM4::Mmio* CortexM4::mmioAt(uint32_t address) const {
  for (const auto& m : mmio_) {
    const uint32_t size = m->peripheral ? m->peripheral->size() : 0;
    if (m->peripheral && address >= m->base && address - m->base < size) return m.get();
  }
  for (const auto& m : mmio_)
    if (!m->peripheral && address >= m->base)
      for (const auto& [from, to] : mapped_)
        if (from == m->base && address < to) return m.get();
  return nullptr;
}

bool CortexM4::inMemory(uint32_t address) const {
  for (const auto& [from, to] : mapped_)
    if (address >= from && address < to) return !mmioAt(address);
  return false;
}

bool CortexM4::debugRead(uint32_t address, uint8_t* data, size_t size) const {
  for (size_t i = 0; i < size; ++i) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (inMemory(a)) {
      if (uc_mem_read(uc_, a, &data[i], 1) != UC_ERR_OK) return false;
      continue;
    }
    const Mmio* m = mmioAt(a);
    if (!m) return false;
    if (!m->peripheral) {
      data[i] = 0;
      continue;
    }
    if (m->clocked && !m->clocked()) return false;
    const uint32_t offset = a - m->base;
    data[i] = static_cast<uint8_t>(m->peripheral->peek(offset & ~3u) >> (8 * (offset & 3)));
  }
  return true;
}

bool CortexM4::debugWrite(uint32_t address, const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (inMemory(a)) {
      if (uc_mem_write(uc_, a, &data[i], 1) != UC_ERR_OK) return false;
      // Code may have changed: translate and cost it anew.
      uc_ctl_remove_cache(uc_, a & ~1u, (a & ~1u) + 2);
      costs_.clear();
      ++i;
      continue;
    }
    const Mmio* m = mmioAt(a);
    if (!m) return false;
    if (m->peripheral && m->clocked && !m->clocked()) return false;
    // A register is written whole: the bytes given merged into its present value.
    const uint32_t offset = a - m->base, word = offset & ~3u;
    uint32_t value = m->peripheral ? m->peripheral->peek(word) : 0;
    for (; i < size && (address + i - m->base) / 4 * 4 == word; ++i) {
      const uint32_t shift = 8 * ((address + static_cast<uint32_t>(i) - m->base) & 3);
      value = (value & ~(0xFFu << shift)) | (uint32_t(data[i]) << shift);
    }
    if (m->peripheral) m->peripheral->write(word, value);
  }
  return true;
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
