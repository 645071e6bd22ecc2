// The Cortex-M4F core: Unicorn executes the Thumb-2 code; exception entry and
// return, the cycle count and the memory map are ours.
//
// Time: every translated block is charged its documented cycle cost when it
// starts, plus a pipeline refill when it does not follow on from the block
// before (a taken branch). A peripheral access is timed at the cycle its own
// instruction completes within the block: the clock reads that cycle for the
// span of the access. A time slice ends at the first block boundary at or
// after its stop cycle, and interrupts are taken only at block boundaries,
// never inside an IT block.
//
// Exceptions: the 8-word frame on the main stack (aligned to 8 bytes, bit 9
// of the stacked xPSR telling), EXC_RETURN in LR, IPSR, 12 cycles to enter
// and 10 to return. Unicorn reports a branch to an EXC_RETURN value as
// interrupt 8; the frame is unstacked in that hook and execution continues,
// unless a pending exception can preempt the code returned to: it is then
// tail-chained on the same frame in 6 cycles. A higher-priority interrupt
// pended before the first instruction of a handler just entered is taken
// instead of it on the frame already stacked (late arrival). Unicorn does
// not honour CPACR, so the first floating-point instruction of each block is
// checked against it here (a usage fault, NOCP).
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
// halts the run). The PC is exact at every instruction (reports name the
// instruction that made the access).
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
  static constexpr uint32_t kTailChainCycles = 6;

  // How the processor ended up where it stopped.
  // Stepped, Watchpoint and FaultEntry are debugger stops.
  enum class State { Running, Parked, Breakpoint, Halted, Stepped, Watchpoint, FaultEntry };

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
  // runs; the cycle count then holds only the instructions that ran.
  void setBreakpoint(uint32_t address);
  void clearBreakpoint(uint32_t address);

  // Debugger support. ------------------------------------------------------
  // Executes exactly one instruction, and advances the cycle count by its
  // cost (a taken branch with its pipeline refill). An interrupt that is due
  // is taken instead, as the chip does under a halting step: the step ends
  // at the first instruction of its handler, after the entry cycles.
  State step();
  // Watchpoints on RAM, flash and peripheral registers: the processor stops
  // after the instruction that accessed [address, address + length).
  enum class Watch { Write, Read, Access };
  struct WatchHit {
    uint32_t address;  // the data address the instruction accessed
    Watch kind;
  };
  void setWatchpoint(uint32_t address, uint32_t length, Watch kind);
  void clearWatchpoint(uint32_t address, uint32_t length, Watch kind);
  const WatchHit& watchHit() const { return watchHit_; }
  // A register of a modelled peripheral is at `address` (a watchpoint there
  // can fire).
  bool isModelledPeripheral(uint32_t address) const {
    const Mmio* m = mmioAt(address);
    return m && m->peripheral;
  }
  // With this set, entering a fault handler (hard, bus, usage, memory
  // management) stops the processor at the handler's first instruction.
  bool stopAtFaultEntry = false;
  // The chip's reset values of the special registers: xPSR Thumb, PRIMASK,
  // BASEPRI, FAULTMASK and CONTROL clear, LR 0xFFFFFFFF; no exception active.
  void resetSpecialRegisters();
  // A debugger's view of memory: flash and SRAM as they are, peripherals
  // through Peripheral::peek (no side effect), unmodelled peripheral space
  // as 0. Returns false where nothing is mapped or a peripheral's clock is
  // off. Writes go through the models as a store would.
  bool debugRead(uint32_t address, uint8_t* data, size_t size) const;
  bool debugWrite(uint32_t address, const uint8_t* data, size_t size);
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
  // Registers wider than 32 bits (the FPU's D0-D15).
  uint64_t reg64(int ucRegister) const;
  void setReg64(int ucRegister, uint64_t value);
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
  static void onInstruction(uc_engine*, uint64_t address, uint32_t size, void* user);
  static bool onUnmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* user);

  void block(uint32_t address, uint32_t size);
  // The cycle at which the instruction now executing makes its data access.
  uint64_t accessCycle() const;
  // For the span of a peripheral access the clock reads the accessing
  // instruction's cycle, so models, events and pin changes see that time.
  class AtAccessCycle {
   public:
    explicit AtAccessCycle(CortexM4& cpu);
    ~AtAccessCycle();
    AtAccessCycle(const AtAccessCycle&) = delete;
    AtAccessCycle& operator=(const AtAccessCycle&) = delete;

   private:
    SystemClock& clock_;
    uint64_t end_;
  };
  int nextException() const;
  bool canTakeInterruptNow() const;
  bool stillEntering() const;
  void arriveLate(int exception);
  void tailChain(int exception, uint32_t excReturn);
  void startHandler(int exception, uint32_t handler, uint64_t cycles, uint32_t returnAddress);
  bool handlerOf(int exception, uint32_t& handler);
  uint32_t stackedReturnAddress() const;
  bool fpEnabled() const;
  void checkFpAccess();
  bool inItBlock() const;
  void takePendingException();
  void enterException(int exception, uint32_t returnAddress);
  void returnFromException(uint32_t excReturn);
  void busFault(uint32_t address, bool write, const std::string& why);
  void escalateFault(int exception, const std::string& why);
  void halt(const std::string& why);
  const BlockCost& costOf(uint32_t address, uint32_t size);
  static void onWatch(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* user);
  static void onWatchCode(uc_engine*, uint64_t address, uint32_t size, void* user);
  const Mmio* mmioAt(uint32_t address) const;
  bool inMemory(uint32_t address) const;
  void retranslateMemory();
  void stopInsideBlock(uint32_t address);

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
  struct Watchpoint {
    uint32_t address, length;
    Watch kind;
    std::vector<uc_hook> hooks;
  };
  std::vector<Watchpoint> watchpoints_;
  uc_hook watchCodeHook_ = 0;  // stops after an instruction that hit a watchpoint
  bool watchTriggered_ = false;
  WatchHit watchHit_{0, Watch::Write};
  bool stepping_ = false;

  uint64_t stopCycle_ = 0;
  uint32_t fallThrough_ = UINT32_MAX;
  uint32_t blockEnd_ = 0;  // end of the block charged last
  uint32_t blockStart_ = 0;
  const BlockCost* block_ = nullptr;  // the block executing now
  uint64_t blockFirstCycle_ = 0;      // the cycle its first instruction starts
  uint32_t fpCheckAt_ = UINT32_MAX;   // its first floating-point instruction
  uint32_t stoppedAtBlock_ = UINT32_MAX;  // a block the slice stopped before
  // The exception entered last, while its handler has run nothing yet.
  struct Entered {
    int exception = 0;
    uint64_t endCycle = 0;
    uint32_t handler = 0;
  } entered_;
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
