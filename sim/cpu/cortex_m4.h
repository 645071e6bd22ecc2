// The Cortex-M4F core: Unicorn executes the Thumb-2 code; exception entry and
// return, the cycle count and the memory map are ours.
//
// Time: every translated block is charged its documented cycle cost when it
// starts, plus a pipeline refill when it does not follow on from the block
// before (a taken branch). A time slice ends at the first block boundary at
// or after its stop cycle, and interrupts are taken only at block
// boundaries, never inside an IT block.
//
// Exceptions: the 8-word frame on the main stack (aligned to 8 bytes, bit 9
// of the stacked xPSR telling), EXC_RETURN in LR, IPSR, 12 cycles to enter
// and 10 to return. Unicorn reports a branch to an EXC_RETURN value as
// interrupt 8; the frame is unstacked in that hook and execution continues.
//
// Fast-forward (on unless setFastForward(false)): a loop whose pass stores
// nothing, takes no exception, reads no peripheral register that a read
// changes or that time changes between events, and leaves every core
// register as it found it repeats identically until an event: whole passes
// are skipped up to the slice's stop, charged exactly as running them would
// have been. A countdown `subs rN, #k; bne` advances in closed form. The
// last partial pass runs block by block, so a slice ends on the same block
// boundary, with the same registers, in both modes.
//
// Sleep: wfi stops the processor until an interrupt is pending that would
// be taken were PRIMASK clear; time jumps from event to event meanwhile.
//
// Caveat: the extended frame of an active floating-point context, the
// process stack and lazy stacking are not modelled (each is reported and
// halts the run). A PC in a report is the start of the translated block that
// made the access.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/peripheral.h"
#include "cpu/cycle_cost.h"
#include "cpu/nvic.h"

namespace tm4c {

class CortexM4 {
 public:
  static constexpr uint32_t kExceptionEntryCycles = 12;
  static constexpr uint32_t kExceptionReturnCycles = 10;

  // How the processor ended up where it stopped.
  enum class State { Running, Parked, Breakpoint, Halted };

  CortexM4(SystemClock& clock, Nvic& nvic, GuestErrors& errors);
  ~CortexM4();
  CortexM4(const CortexM4&) = delete;
  CortexM4& operator=(const CortexM4&) = delete;

  // Memory map, set up before reset().
  void mapMemory(uint32_t base, uint32_t size, bool writable, const std::string& name);
  // `clocked` tells whether the peripheral's clock is on; an access while it
  // is off is a bus fault, as on the chip.
  void mapPeripheral(Peripheral& peripheral, std::function<bool()> clocked = nullptr);
  // Fills the rest of [base, base+size) with a window that reports every
  // access as unmodelled (reads 0, writes ignored).
  void mapUnmodelled(uint32_t base, uint32_t size, const std::string& name);
  void writeMemory(uint32_t address, const void* data, size_t size);
  void readMemory(uint32_t address, void* data, size_t size) const;

  // Takes SP and PC from the vector table at address 0, as the chip's reset.
  void reset();
  // Runs until the cycle count reaches `stopCycle` at a block boundary, or
  // the processor parks or halts.
  State run(uint64_t stopCycle);
  // An event earlier than the current slice's end has been scheduled.
  void shortenSlice(uint64_t stopCycle) {
    if (stopCycle < stopCycle_) stopCycle_ = stopCycle;
  }

  // A breakpoint stops the processor before the instruction at `address`
  // runs. Caveat: the block it stops in was already charged in full, so a
  // run that stops at breakpoints counts a few cycles more.
  void setBreakpoint(uint32_t address);
  void clearBreakpoint(uint32_t address);

  // Off: every block runs, as the reference for the fast path.
  void setFastForward(bool on) { fastForward_ = on; }
  bool fastForward() const { return fastForward_; }
  // Blocks executed by Unicorn, and passes of loops skipped (countdown
  // passes included), since construction.
  uint64_t blocksExecuted() const { return blocksExecuted_; }
  uint64_t passesSkipped() const { return passesSkipped_; }
  // Calls of run(): time slices.
  uint64_t slices() const { return slices_; }

  State state() const { return state_; }
  const std::string& haltReason() const { return haltReason_; }
  // The exception running now (0 in thread mode).
  int currentException() const { return activeStack_.empty() ? 0 : activeStack_.back(); }
  uint32_t pc() const;
  void setPc(uint32_t address);
  uint32_t reg(int ucRegister) const;
  void setReg(int ucRegister, uint32_t value);
  bool primask() const;
  uint32_t blockStart() const { return blockStart_; }
  uint64_t instructions() const { return instructions_; }
  uint64_t exceptionsTaken() const { return exceptionsTaken_; }

  // Per exception entry, for tests and traces: (exception, return address).
  std::function<void(int, uint32_t)> onExceptionEntry;
  // Called before each peripheral access with the cycle at which the
  // accessing block started: what is due by then must have happened.
  std::function<void(uint64_t)> beforePeripheralAccess;
  // A one-line description for fault reports: symbol lookup.
  std::function<std::string(uint32_t)> symbolize;

 private:
  struct Mmio {
    CortexM4* cpu;
    uint32_t base;
    Peripheral* peripheral;  // none in a window of unmodelled addresses
    std::function<bool()> clocked;
    std::string name;
  };
  static uint64_t mmioRead(uc_engine*, uint64_t offset, unsigned size, void* user);
  static void mmioWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user);
  static void onBlock(uc_engine*, uint64_t address, uint32_t size, void* user);
  static void onInterrupt(uc_engine*, uint32_t intno, void* user);
  static void onCode(uc_engine*, uint64_t address, uint32_t size, void* user);
  static bool onUnmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* user);

  void block(uint32_t address, uint32_t size);
  bool canTakeInterruptNow() const;
  bool inItBlock() const;
  void takePendingException();
  void enterException(int exception, uint32_t returnAddress);
  void returnFromException(uint32_t excReturn);
  void busFault(uint32_t address, bool write, const std::string& why);
  void escalateFault(int exception, const std::string& why);
  void halt(const std::string& why);
  const BlockCost& costOf(uint32_t address, uint32_t size);

  // Fast-forward. One pass of a loop is watched from its head (the target
  // of a backward branch) until the head comes round again.
  static constexpr int kCoreRegisters = 20;  // R0-R12, SP, LR, xPSR, PRIMASK, BASEPRI, FAULTMASK, CONTROL
  static constexpr uint32_t kMaxPassBlocks = 16;
  static constexpr uint32_t kNoHead = UINT32_MAX;
  struct CoreRegisters {
    uint32_t value[kCoreRegisters];
    bool operator==(const CoreRegisters& o) const;
  };
  struct PassWatch {
    uint32_t head = kNoHead;
    bool clean = false;  // every block store-free, every peripheral read pure, no exception
    uint32_t fallThrough = 0;
    uint64_t cycle = 0;
    uint64_t instructions = 0;
    uint64_t exceptions = 0;
    size_t depth = 0;
    uint32_t blocks = 0;
    uint32_t blockStart[kMaxPassBlocks];
    uint32_t blockEnd[kMaxPassBlocks];
    CoreRegisters registers;
  };
  void skipAhead(uint32_t address, uint32_t size, const BlockCost& cost);
  bool skipCountdown(const BlockCost& cost);
  void watchFrom(uint32_t head, uint32_t size, const BlockCost& cost);
  void skipPasses();
  bool breakpointIn(const PassWatch& pass) const;
  CoreRegisters coreRegisters() const;
  void notePeripheralRead(const Mmio& m, uint64_t offset, unsigned size);
  bool afterWaitForInterrupt() const;
  void requestStop();
  void sleep();

  SystemClock& clock_;
  Nvic& nvic_;
  GuestErrors& errors_;
  uc_engine* uc_ = nullptr;
  CycleCost decoder_;
  std::unordered_map<uint64_t, BlockCost> costs_;
  // The last block seen at each of a few addresses: most blocks are found
  // here without hashing. Entries point into costs_, whose nodes stay put.
  static constexpr size_t kCostCacheSize = 1024;
  struct CostCacheEntry {
    uint64_t key = UINT64_MAX;
    const BlockCost* cost = nullptr;
  };
  std::array<CostCacheEntry, kCostCacheSize> costCache_{};
  std::vector<std::unique_ptr<Mmio>> mmio_;
  std::vector<std::pair<uint32_t, uint32_t>> mapped_;  // [base, end) of every mapping
  std::vector<int> activeStack_;
  std::map<uint32_t, uc_hook> breakpoints_;
  uint32_t resumeAt_ = UINT32_MAX;  // a breakpoint at the resume address does not stop again at once

  uint64_t stopCycle_ = 0;
  uint32_t fallThrough_ = UINT32_MAX;
  uint32_t blockStart_ = 0;
  uint64_t blockStartCycle_ = 0;
  bool faultPending_ = false;
  int pendingFaultException_ = 0;
  State state_ = State::Running;
  std::string haltReason_;
  uint64_t instructions_ = 0;
  uint64_t exceptionsTaken_ = 0;

  bool fastForward_ = true;
  PassWatch pass_;
  uint64_t blocksExecuted_ = 0;
  uint64_t passesSkipped_ = 0;
  uint64_t slices_ = 0;
  bool sleeping_ = false;  // in wfi
  bool stopRequested_ = false;  // this run asked Unicorn to stop
};

}  // namespace tm4c
