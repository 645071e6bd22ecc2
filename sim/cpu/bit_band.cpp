// Bit-band aliases (ARMv7-M, "Bit-banding"): the word at alias offset 32n +
// 4b reaches bit b of the byte at target offset n. A read returns that bit in
// bit 0; a write of bit 0 is a read-modify-write of the word holding the bit,
// made as the processor makes it: of memory, or through the peripheral's
// register, so a register's own semantics apply (a GPIO DATA address's mask,
// a write-1-to-clear register's other set bits written back as ones).
#include <algorithm>

#include "cpu/core_reports.h"
#include "cpu/memory_map.h"

namespace tm4c {

namespace {

constexpr uint32_t kAliasWordsPerByte = 32;  // 8 bits x 4 bytes a word

uint32_t targetAddress(uint32_t targetBase, uint64_t aliasOffset) {
  return targetBase + static_cast<uint32_t>(aliasOffset / kAliasWordsPerByte);
}

// The bit's position in its aligned word.
unsigned bitInWord(uint32_t target, uint64_t aliasOffset) {
  return 8 * (target & 3) + static_cast<unsigned>((aliasOffset / 4) % 8);
}

}  // namespace

void MemoryMap::mapBitBand(uint32_t aliasBase, uint32_t targetBase, uint32_t targetSize, const std::string& name) {
  bitBands_.push_back(std::make_unique<BitBand>(BitBand{this, aliasBase, targetBase, targetSize}));
  const uint32_t aliasSize = targetSize * kAliasWordsPerByte;
  check(uc_mmio_map(uc_, aliasBase, aliasSize, &MemoryMap::bitBandRead, bitBands_.back().get(),
                    &MemoryMap::bitBandWrite, bitBands_.back().get()),
        "map " + name);
  mapped_.emplace_back(aliasBase, aliasBase + aliasSize);
}

bool MemoryMap::inBitBandAlias(uint32_t address) const {
  return std::any_of(bitBands_.begin(), bitBands_.end(), [address](const auto& b) {
    return address >= b->aliasBase && address - b->aliasBase < b->targetSize * kAliasWordsPerByte;
  });
}

uint32_t MemoryMap::targetRead(uint32_t address) {
  const uint32_t word = address & ~3u;
  if (const Window* w = windowAt(word)) return static_cast<uint32_t>(read(uc_, word - w->base, 4, const_cast<Window*>(w)));
  // A loop polling a bit of memory changes nothing an event can.
  if (processor_.watchingReads()) processor_.peripheralRead(true);
  uint32_t value = 0;
  uc_mem_read(uc_, word, &value, 4);
  return value;
}

void MemoryMap::targetWrite(uint32_t address, uint32_t value) {
  const uint32_t word = address & ~3u;
  if (const Window* w = windowAt(word)) {
    write(uc_, word - w->base, 4, value, const_cast<Window*>(w));
    return;
  }
  uc_mem_write(uc_, word, &value, 4);
}

uint64_t MemoryMap::bitBandRead(uc_engine*, uint64_t offset, unsigned, void* user) {
  const auto* b = static_cast<BitBand*>(user);
  const uint32_t target = targetAddress(b->targetBase, offset);
  return (b->map->targetRead(target) >> bitInWord(target, offset)) & 1;
}

void MemoryMap::bitBandWrite(uc_engine*, uint64_t offset, unsigned, uint64_t value, void* user) {
  const auto* b = static_cast<BitBand*>(user);
  const uint32_t target = targetAddress(b->targetBase, offset);
  const uint32_t bit = 1u << bitInWord(target, offset);
  const uint32_t word = b->map->targetRead(target);
  b->map->targetWrite(target, (value & 1) ? word | bit : word & ~bit);
}

}  // namespace tm4c
