// What a debugger does to the processor beside running it: breakpoints,
// watchpoints, and reads and writes of memory and peripherals.
//
// A breakpoint stops the processor before the instruction at its address
// runs; the cycle count then holds only the instructions that ran. A
// watchpoint on RAM stops it after the instruction that made the watched
// access, at the next instruction. Unicorn calls a hook only from code
// translated after the hook was added, so setting either drops the
// translations it concerns.
//
// A debugger's view of memory: flash and SRAM as they are, peripherals
// through Peripheral::peek (no side effect), unmodelled peripheral space as
// 0; nothing where nothing is mapped or a peripheral's clock is off. Writes
// go through the models as a store would.
#pragma once

#include <unicorn/unicorn.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "cpu/memory_map.h"

namespace tm4c {

class DebugAccess {
 public:
  enum class Watch { Write, Read, Access };
  struct WatchHit {
    uint32_t address;  // the data address the instruction accessed
    Watch kind;
  };

  // The processor as the debugger's hooks need it.
  class Engine {
   public:
    // Executing one instruction for the debugger's step.
    virtual bool stepping() const = 0;
    // Stops before the instruction at `address`, inside the block running.
    virtual void stopAtBreakpoint(uint32_t address) = 0;
    virtual void stopAtWatchpoint(uint32_t address) = 0;
    // Memory that may hold code was written: costs computed from it are stale.
    virtual void codeChanged() = 0;

   protected:
    ~Engine() = default;
  };

  DebugAccess(uc_engine* uc, Engine& engine, MemoryMap& map) : uc_(uc), engine_(engine), map_(map) {}
  DebugAccess(const DebugAccess&) = delete;
  DebugAccess& operator=(const DebugAccess&) = delete;

  void setBreakpoint(uint32_t address);
  void clearBreakpoint(uint32_t address);
  // Whether a breakpoint lies in [begin, end).
  bool breakpointIn(uint32_t begin, uint32_t end) const;
  // A breakpoint at the address the processor resumes at has already
  // stopped it: the next pass there does not stop again.
  void resumeAt(uint32_t address) { resumeAt_ = address; }
  uint32_t resumeAddress() const { return resumeAt_; }

  void setWatchpoint(uint32_t address, uint32_t length, Watch kind);
  void clearWatchpoint(uint32_t address, uint32_t length, Watch kind);
  const WatchHit& watchHit() const { return watchHit_; }
  // A watched access made by an instruction the processor stops after anyway.
  void forgetWatchTrigger() { watchTriggered_ = false; }

  bool read(uint32_t address, uint8_t* data, size_t size) const;
  bool write(uint32_t address, const uint8_t* data, size_t size);

 private:
  static void onCode(uc_engine*, uint64_t address, uint32_t size, void* user);
  static void onWatch(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* user);
  static void onWatchCode(uc_engine*, uint64_t address, uint32_t size, void* user);

  uc_engine* uc_;
  Engine& engine_;
  MemoryMap& map_;
  std::map<uint32_t, uc_hook> breakpoints_;
  uint32_t resumeAt_ = UINT32_MAX;
  struct Watchpoint {
    uint32_t address, length;
    Watch kind;
    std::vector<uc_hook> hooks;
  };
  std::vector<Watchpoint> watchpoints_;
  uc_hook watchCodeHook_ = 0;  // stops after an instruction that hit a watchpoint
  bool watchTriggered_ = false;
  WatchHit watchHit_{0, Watch::Write};
};

}  // namespace tm4c
