// Fast-forward: the idle loops and countdowns of the firmware skipped in
// closed form, exactly.
//
// A loop whose pass stores nothing, takes no exception, reads no peripheral
// register that a read changes or that time changes between events, and
// leaves every core register as it found it repeats identically until an
// event: whole passes are skipped up to the slice's stop, charged exactly as
// running them would have been. A countdown `subs rN, #k; bne` advances in
// closed form. The last partial pass runs block by block, so a slice ends on
// the same block boundary, with the same registers, in both modes.
//
// The skipper is told of each block as it starts, of each peripheral read
// (pure or not) and of each exception; it answers how far time may jump. It
// looks at the core only through the narrow Core view below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/cycle_cost.h"

namespace tm4c {

class IdleSkipper {
 public:
  // R0-R12, SP, LR, xPSR: what a loop pass must leave as it found it. (A
  // pass that may skip writes no special register: PRIMASK, BASEPRI,
  // FAULTMASK and CONTROL stay as they are.)
  static constexpr int kCoreRegisters = 16;
  struct CoreRegisters {
    uint32_t value[kCoreRegisters];
    bool operator==(const CoreRegisters& o) const;
  };

  // What the skipper may see of the processor.
  class Core {
   public:
    virtual CoreRegisters coreRegisters() const = 0;
    // One of the core registers, by its index in CoreRegisters.
    virtual uint32_t coreRegister(int index) const = 0;
    virtual bool inItBlock() const = 0;
    // Whether a breakpoint lies in [begin, end).
    virtual bool breakpointIn(uint32_t begin, uint32_t end) const = 0;

   protected:
    ~Core() = default;
  };

  // The processor at the start of a block, before it is charged.
  struct At {
    uint32_t address, size;
    uint32_t fallThrough;  // the address that follows on without a refill
    uint64_t cycle, stopCycle;
    uint64_t instructions, exceptions;
    size_t depth;  // exceptions active
  };

  // How far time jumps: `cycles` and `instructions` are charged at once. A
  // countdown also leaves its register and the flags as its last skipped
  // pass would.
  struct Jump {
    uint64_t cycles = 0, instructions = 0;
    bool countdown = false;
    int countdownRegister = 0;  // index in CoreRegisters
    uint32_t countdownValue = 0;
    uint32_t nzcv = 0;  // the N Z C V flags, in their xPSR positions
  };

  explicit IdleSkipper(const Core& core) : core_(core) {}

  Jump atBlock(const At& at, const BlockCost& cost);
  // Whether a peripheral read now would matter: the skipper is watching a pass.
  bool watching() const { return pass_.head != kNoHead; }
  void peripheralRead(bool pure) {
    if (!pure) pass_.clean = false;
  }
  void exceptionTaken() { pass_.clean = false; }
  // Events since the last slice may have changed what a loop reads.
  void forget() { pass_.head = kNoHead; }

  // Passes of loops skipped (countdown passes included).
  uint64_t passesSkipped() const { return passesSkipped_; }

 private:
  // One pass of a loop is watched from its head (the target of a backward
  // branch) until the head comes round again.
  static constexpr uint32_t kMaxPassBlocks = 16;
  static constexpr uint32_t kNoHead = UINT32_MAX;
  struct PassWatch {
    uint32_t head = kNoHead;
    bool clean = false;  // every block store-free, every peripheral read pure, no exception
    bool armed = false;  // `registers` holds the core registers at the head, a clean pass ago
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
  bool countdown(const At& at, const BlockCost& cost, Jump& jump);
  void watchFrom(const At& at, const BlockCost& cost);
  Jump skipPasses(const At& at);
  bool breakpointInPass() const;

  const Core& core_;
  PassWatch pass_;
  uint64_t passesSkipped_ = 0;
};

}  // namespace tm4c
