// The processor's memory map: flash and SRAM in Unicorn's memory, each
// peripheral's register window dispatched to its model, and windows of
// unmodelled addresses that report every access (reads 0, writes ignored).
//
// Time: a peripheral access is timed at the cycle its own instruction
// completes within the block: what is due by then runs first, and the clock
// reads that cycle for the span of the access, so models, events and pin
// changes see that time.
//
// Models serve aligned 32-bit accesses; other sizes are reported and served
// from the word. An access to a peripheral whose clock is gated off is a
// bus fault, as on the chip.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/peripheral.h"

namespace tm4c {

class MemoryMap {
 public:
  // The processor as a peripheral access needs it.
  class Processor {
   public:
    // The idle skipper is watching a loop and wants to know of reads.
    virtual bool watchingReads() const = 0;
    virtual void peripheralRead(bool pure) = 0;
    // Brings what is due up to the access and returns the access's cycle.
    virtual uint64_t beginAccess() = 0;
    virtual void busFault(uint32_t address, bool write, const std::string& why) = 0;
    // Unprivileged thread code may not reach the private peripheral bus.
    virtual bool privileged() const = 0;

   protected:
    ~Processor() = default;
  };

  // A peripheral's register window, or (no peripheral) unmodelled addresses.
  struct Window {
    MemoryMap* map;
    uint32_t base;
    Peripheral* peripheral;
    std::function<bool()> clocked;
    std::string name;
    // Why the bus refuses the window now (a port reached through the
    // aperture it is not on), or empty.
    std::function<std::string()> refused;
    bool clockedOn() const { return !clocked || clocked(); }
  };

  MemoryMap(uc_engine* uc, SystemClock& clock, GuestErrors& errors, Processor& processor)
      : uc_(uc), clock_(clock), errors_(errors), processor_(processor) {}
  MemoryMap(const MemoryMap&) = delete;
  MemoryMap& operator=(const MemoryMap&) = delete;

  void mapMemory(uint32_t base, uint32_t size, bool writable, const std::string& name);
  void mapPeripheral(Peripheral& peripheral, std::function<bool()> clocked);
  void mapUnmodelled(uint32_t base, uint32_t size, const std::string& name);
  // The peripheral also at `base` (a second aperture); while `refused`
  // gives a reason, an access there is a bus fault saying it. `refused` may
  // be given to a peripheral's own window through mapPeripheral's overload.
  void mapPeripheralAt(Peripheral& peripheral, uint32_t base, std::function<bool()> clocked,
                       std::function<std::string()> refused);
  // A bit-band alias (bit_band.cpp): each word of [aliasBase, aliasBase +
  // 32 x targetSize) reads and writes one bit of [targetBase, targetBase +
  // targetSize), SRAM or peripherals, as the architecture defines.
  void mapBitBand(uint32_t aliasBase, uint32_t targetBase, uint32_t targetSize, const std::string& name);

  // The window at `address`, or none (memory, or nothing mapped).
  const Window* windowAt(uint32_t address) const;
  // Flash or SRAM.
  bool inMemory(uint32_t address) const;
  // Code translated before a hook was added carries no call to it: drop
  // the translations of all memory. (Unicorn's whole-cache flush takes
  // seconds; dropping the ranges of memory is instant.)
  void dropTranslations();

 private:
  static uint64_t read(uc_engine*, uint64_t offset, unsigned size, void* user);
  static void write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user);
  void addWindow(uint32_t base, uint32_t size, Peripheral* peripheral, std::function<bool()> clocked,
                 const std::string& name);
  struct BitBand {
    MemoryMap* map;
    uint32_t aliasBase, targetBase, targetSize;
  };
  static uint64_t bitBandRead(uc_engine*, uint64_t offset, unsigned size, void* user);
  static void bitBandWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user);
  // The word holding the bit an alias offset names, read and written as the
  // processor would reach it (memory, or a peripheral's register).
  uint32_t targetRead(uint32_t address);
  void targetWrite(uint32_t address, uint32_t word);
  bool inBitBandAlias(uint32_t address) const;

  // For the span of a peripheral access the clock reads the accessing
  // instruction's cycle.
  class AtAccessCycle {
   public:
    AtAccessCycle(SystemClock& clock, uint64_t cycle) : clock_(clock), end_(clock.cycles()) {
      clock_.setCycles(cycle);
    }
    ~AtAccessCycle() { clock_.setCycles(end_); }
    AtAccessCycle(const AtAccessCycle&) = delete;
    AtAccessCycle& operator=(const AtAccessCycle&) = delete;

   private:
    SystemClock& clock_;
    uint64_t end_;
  };

  uc_engine* uc_;
  SystemClock& clock_;
  GuestErrors& errors_;
  Processor& processor_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<BitBand>> bitBands_;
  std::vector<std::pair<uint32_t, uint32_t>> mapped_;  // [base, end) of every mapping
};

}  // namespace tm4c
