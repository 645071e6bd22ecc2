// The system bus as the uDMA reaches it, built on the processor's memory
// map: flash (read only) and SRAM, and the peripherals' register windows
// with their side effects. The private peripheral bus and the bit-band
// aliases belong to the processor alone; a peripheral whose clock is gated
// off, or reached through the aperture it is not on, refuses the access,
// as it refuses the processor's.
//
// A peripheral model serves 32-bit words: a narrower write carries its
// bytes at their lanes of the word (a byte to a UART's DR lands in bits
// 7:0), a narrower read takes its lanes from the word.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/bus_master.h"
#include "cpu/memory_map.h"

namespace tm4c {

class SystemBus final : public BusMaster {
 public:
  struct Memory {
    uint32_t base, size;
    bool writable;
  };
  using ReadMemory = std::function<void(uint32_t address, void* data, size_t size)>;
  using WriteMemory = std::function<void(uint32_t address, const void* data, size_t size)>;

  SystemBus(const MemoryMap& map, std::vector<Memory> memories, ReadMemory readMemory, WriteMemory writeMemory)
      : map_(map), memories_(std::move(memories)), readMemory_(std::move(readMemory)),
        writeMemory_(std::move(writeMemory)) {}

  bool read(uint32_t address, unsigned size, uint32_t& value, std::string& why) override;
  bool write(uint32_t address, unsigned size, uint32_t value, std::string& why) override;

 private:
  const Memory* memoryAt(uint32_t address, unsigned size) const;
  // The peripheral window serving `address`, or nullptr with `why` set.
  const MemoryMap::Window* windowFor(uint32_t address, std::string& why) const;

  const MemoryMap& map_;
  std::vector<Memory> memories_;
  ReadMemory readMemory_;
  WriteMemory writeMemory_;
};

}  // namespace tm4c
