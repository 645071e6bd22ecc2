// The Cortex-M4F core: Unicorn executes the Thumb-2 code; the cycle count,
// the exception model and the memory map are ours. This is the engine: it
// runs Unicorn in time slices and keeps time; its parts are
//   exceptions.h    entry, return, tail-chaining, late arrival, escalation
//   memory_map.h    memory, and the peripherals' register windows
//   idle_skipper.h  fast-forward over idle loops and countdowns
//   debug_access.h  breakpoints, watchpoints, a debugger's reads and writes
//
// Time: every translated block is charged its documented cycle cost when it
// starts, plus a pipeline refill when it does not follow on from the block
// before (a taken branch). A peripheral access is timed at the cycle its own
// instruction completes within the block. A time slice ends at the first
// block boundary at or after its stop cycle, and interrupts are taken only
// at block boundaries, never inside an IT block. Unicorn reports a branch to
// an EXC_RETURN value as interrupt 8; the exception model returns in that
// hook and execution continues.
//
// Sleep: wfi stops the processor until an interrupt is pending that would
// be taken were PRIMASK clear; time jumps from event to event meanwhile.
//
// Unicorn does not honour CPACR, so the first floating-point instruction of
// each block is checked against it here (a usage fault, NOCP).
//
// Caveat: the PC is exact at every instruction (reports name the
// instruction that made the access) because code and SRAM carry a code hook,
// which Unicorn needs for that.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "core/clock.h"
#include "core/peripheral.h"
#include "cpu/cycle_cost.h"
#include "cpu/debug_access.h"
#include "cpu/exceptions.h"
#include "cpu/idle_skipper.h"
#include "cpu/memory_map.h"
#include "cpu/nvic.h"

namespace tm4c {

class CortexM4 final : private Exceptions::Core,
                       private IdleSkipper::Core,
                       private MemoryMap::Processor,
                       private DebugAccess::Engine {
 public:
  static constexpr uint32_t kExceptionEntryCycles = Exceptions::kEntryCycles;
  static constexpr uint32_t kExceptionReturnCycles = Exceptions::kReturnCycles;
  static constexpr uint32_t kTailChainCycles = Exceptions::kTailChainCycles;

  // How the processor ended up where it stopped.
  // Stepped, Watchpoint and FaultEntry are debugger stops.
  enum class State { Running, Parked, Breakpoint, Halted, Stepped, Watchpoint, FaultEntry };

  CortexM4(SystemClock& clock, Nvic& nvic, GuestErrors& errors);
  ~CortexM4();
  CortexM4(const CortexM4&) = delete;
  CortexM4& operator=(const CortexM4&) = delete;

  // Memory map, set up before reset().
  void mapMemory(uint32_t base, uint32_t size, bool writable, const std::string& name) {
    map_.mapMemory(base, size, writable, name);
  }
  // `clocked` tells whether the peripheral's clock is on; an access while it
  // is off is a bus fault, as on the chip.
  void mapPeripheral(Peripheral& peripheral, std::function<bool()> clocked = nullptr) {
    map_.mapPeripheral(peripheral, std::move(clocked));
  }
  // Fills the rest of [base, base+size) with a window that reports every
  // access as unmodelled (reads 0, writes ignored).
  void mapUnmodelled(uint32_t base, uint32_t size, const std::string& name) {
    map_.mapUnmodelled(base, size, name);
  }
  // The peripheral at a second base too; an access while `refused` gives a
  // reason is a bus fault.
  void mapPeripheralAt(Peripheral& peripheral, uint32_t base, std::function<bool()> clocked,
                       std::function<std::string()> refused) {
    map_.mapPeripheralAt(peripheral, base, std::move(clocked), std::move(refused));
  }
  // `refused` on the peripheral's own window.
  void mapPeripheral(Peripheral& peripheral, std::function<bool()> clocked, std::function<std::string()> refused) {
    map_.mapPeripheralAt(peripheral, peripheral.base(), std::move(clocked), std::move(refused));
  }
  void mapBitBand(uint32_t aliasBase, uint32_t targetBase, uint32_t targetSize, const std::string& name) {
    map_.mapBitBand(aliasBase, targetBase, targetSize, name);
  }
  void writeMemory(uint32_t address, const void* data, size_t size);
  void readMemory(uint32_t address, void* data, size_t size) const override;
  // The map as set up, for another bus master's view of it (system_bus.h).
  const MemoryMap& memoryMap() const { return map_; }

  // Takes SP and PC from the vector table at address 0, as the chip's reset.
  void reset();
  // Runs until the cycle count reaches `stopCycle` at a block boundary, or
  // the processor parks or halts.
  State run(uint64_t stopCycle);
  // An event earlier than the current slice's end has been scheduled.
  void shortenSlice(uint64_t stopCycle) {
    if (stopCycle < stopCycle_) stopCycle_ = stopCycle;
  }

  // Instruction fetches from [from, to) wait until virtual time `until`, as
  // the flash holds them while it programs or erases that bank pair: a block
  // starting there begins no earlier.
  void holdFetches(uint32_t from, uint32_t to, Picos until) { hold_ = FetchHold{from, to, until}; }
  // Memory holding code changed behind the processor's back (the flash
  // controller programmed it): its translations are dropped before the
  // processor next runs. A block running now finishes as it was.
  void codeRewritten(uint32_t from, uint32_t to);

  // Debugger support. ------------------------------------------------------
  void setBreakpoint(uint32_t address) { debug_.setBreakpoint(address); }
  void clearBreakpoint(uint32_t address) { debug_.clearBreakpoint(address); }
  // Executes exactly one instruction, and advances the cycle count by its
  // cost (a taken branch with its pipeline refill). An interrupt that is due
  // is taken instead, as the chip does under a halting step: the step ends
  // at the first instruction of its handler, after the entry cycles.
  State step();
  using Watch = DebugAccess::Watch;
  using WatchHit = DebugAccess::WatchHit;
  void setWatchpoint(uint32_t address, uint32_t length, Watch kind) { debug_.setWatchpoint(address, length, kind); }
  void clearWatchpoint(uint32_t address, uint32_t length, Watch kind) {
    debug_.clearWatchpoint(address, length, kind);
  }
  const WatchHit& watchHit() const { return debug_.watchHit(); }
  // A register of a modelled peripheral is at `address` (a watchpoint there
  // can fire).
  bool isModelledPeripheral(uint32_t address) const {
    const MemoryMap::Window* w = map_.windowAt(address);
    return w && w->peripheral;
  }
  // With this set, entering a fault handler (hard, bus, usage, memory
  // management) stops the processor at the handler's first instruction.
  bool stopAtFaultEntry = false;
  // The chip's reset values of the special registers: xPSR Thumb, PRIMASK,
  // BASEPRI, FAULTMASK and CONTROL clear, LR 0xFFFFFFFF; no exception active.
  void resetSpecialRegisters();
  bool debugRead(uint32_t address, uint8_t* data, size_t size) const { return debug_.read(address, data, size); }
  bool debugWrite(uint32_t address, const uint8_t* data, size_t size) { return debug_.write(address, data, size); }
  // Off: every block runs, as the reference for the fast path.
  void setFastForward(bool on) { fastForward_ = on; }
  bool fastForward() const { return fastForward_; }
  // Blocks executed by Unicorn, and passes of loops skipped (countdown
  // passes included), since construction.
  uint64_t blocksExecuted() const { return blocksExecuted_; }
  uint64_t passesSkipped() const { return skipper_.passesSkipped(); }
  // Calls of run(): time slices.
  uint64_t slices() const { return slices_; }

  State state() const { return state_; }
  const std::string& haltReason() const { return haltReason_; }
  // The exception running now (0 in thread mode).
  int currentException() const { return exceptions_.current(); }
  uint32_t pc() const override;
  void setPc(uint32_t address) override;
  uint32_t reg(int ucRegister) const override;
  void setReg(int ucRegister, uint32_t value) override;
  bool primask() const;
  // Registers wider than 32 bits (the FPU's D0-D15).
  uint64_t reg64(int ucRegister) const override;
  void setReg64(int ucRegister, uint64_t value) override;
  void regs(const int* ucRegisters, uint32_t* values, size_t count) const override;
  void setRegs(const int* ucRegisters, const uint32_t* values, size_t count) override;
  uint32_t blockStart() const { return blockStart_; }
  uint64_t instructions() const { return instructions_; }
  uint64_t exceptionsTaken() const { return exceptions_.taken(); }

  // Per exception entry, for tests and traces: (exception, return address).
  std::function<void(int, uint32_t)> onExceptionEntry;
  // Called before each peripheral access with the cycle at which the
  // accessing block started: what is due by then must have happened.
  std::function<void(uint64_t)> beforePeripheralAccess;
  // A one-line description for fault reports: symbol lookup.
  std::function<std::string(uint32_t)> symbolize;

 private:
  static void onBlock(uc_engine*, uint64_t address, uint32_t size, void* user);
  static void onInterrupt(uc_engine*, uint32_t intno, void* user);
  static void onInstruction(uc_engine*, uint64_t address, uint32_t size, void* user);
  static bool onUnmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* user);

  void block(uint32_t address, uint32_t size);
  // A block at an address the hold covers starts once the hold ends.
  void waitForHeldFetch(uint32_t address);
  void dropRewrittenCode();
  void skipAhead(uint32_t address, uint32_t size, const BlockCost& cost);
  const BlockCost& costOf(uint32_t address, uint32_t size);
  void takePendingException();
  bool fpEnabled() const;
  void checkFpAccess();
  // A fault at the current instruction, stopping for the debugger if asked.
  void fault(int exception, const std::string& why);
  // A processor error Unicorn ended the run with, made a fault.
  void recordRunError(uc_err err);
  // A fault recorded during the run is taken now.
  void takePendingFault();
  // A usage fault (INVSTATE) instead of the next instruction while EPSR.T is clear.
  void takeInvalidState();
  void stopInsideBlock(uint32_t address);
  bool afterWaitForInterrupt() const;
  void requestStop();
  void sleep();

  // Exceptions::Core
  bool tryRead(uint32_t address, void* data, size_t size) const override;
  bool tryWrite(uint32_t address, const void* data, size_t size) override;
  void halt(const std::string& why) override;
  void redirect(uint32_t address) override;
  void entered(int exception, uint32_t returnAddress) override;
  // IdleSkipper::Core
  IdleSkipper::CoreRegisters coreRegisters() const override;
  uint32_t coreRegister(int index) const override;
  bool inItBlock() const override { return exceptions_.inItBlock(); }
  bool breakpointIn(uint32_t begin, uint32_t end) const override { return debug_.breakpointIn(begin, end); }
  // MemoryMap::Processor
  bool watchingReads() const override { return skipper_.watching(); }
  void peripheralRead(bool pure) override { skipper_.peripheralRead(pure); }
  uint64_t beginAccess() override;
  void busFault(uint32_t address, bool write, const std::string& why) override;
  bool privileged() const override { return exceptions_.privileged(); }
  // Records a failed instruction fetch and returns the fault it raises.
  int recordFetchFault(uint32_t address);
  // DebugAccess::Engine
  bool stepping() const override { return stepping_; }
  void stopAtBreakpoint(uint32_t address) override;
  void stopAtWatchpoint(uint32_t address) override;
  void codeChanged() override;

  SystemClock& clock_;
  Nvic& nvic_;
  GuestErrors& errors_;
  uc_engine* uc_;
  MemoryMap map_;
  Exceptions exceptions_;
  IdleSkipper skipper_;
  DebugAccess debug_;
  CycleCost decoder_;
  std::unordered_map<uint64_t, BlockCost> costs_;
  // The block last seen at each of a few thousand addresses, found without
  // hashing; it points into costs_, whose nodes stay put.
  static constexpr size_t kCostTableSize = 4096;
  struct CostSlot {
    uint64_t key = UINT64_MAX;
    const BlockCost* cost = nullptr;
  };
  std::array<CostSlot, kCostTableSize> costTable_{};
  bool stepping_ = false;

  uint64_t stopCycle_ = 0;
  uint32_t fallThrough_ = UINT32_MAX;
  uint32_t blockEnd_ = 0;  // end of the block charged last
  uint32_t blockStart_ = 0;
  const BlockCost* block_ = nullptr;  // the block executing now
  uint64_t blockFirstCycle_ = 0;      // the cycle its first instruction starts
  uint32_t fpCheckAt_ = UINT32_MAX;   // its first floating-point instruction
  uint32_t stoppedAtBlock_ = UINT32_MAX;  // a block the slice stopped before
  uint64_t blockStartCycle_ = 0;
  bool faultPending_ = false;
  int pendingFaultException_ = 0;
  bool thumbClear_ = false;  // EPSR.T written 0: the next instruction faults
  State state_ = State::Running;
  std::string haltReason_;
  uint64_t instructions_ = 0;

  struct FetchHold {
    uint32_t from = 0, to = 0;
    Picos until = 0;
  };
  FetchHold hold_;
  uint32_t rewrittenFrom_ = UINT32_MAX, rewrittenTo_ = 0;

  bool fastForward_ = true;
  uint64_t blocksExecuted_ = 0;
  uint64_t slices_ = 0;
  bool sleeping_ = false;  // in wfi
  bool stopRequested_ = false;  // this run asked Unicorn to stop
};

}  // namespace tm4c
