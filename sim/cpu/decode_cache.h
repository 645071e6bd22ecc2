// Decoded instructions cached per halfword address of the memories code
// runs from (flash, SRAM), in pages allocated as code is first executed
// there. A write to a page holding decoded code drops what it overlaps, so
// code written or patched at run time (a debugger's breakpoint, a loader
// copying to SRAM) is decoded afresh.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cpu/decoded.h"

namespace tm4c {

class DecodeCache {
 public:
  static constexpr uint32_t kPageBytes = 4096;

  // Code at [base, base + size) is cached.
  void addRegion(uint32_t base, uint32_t size);
  // The slot for the instruction at `address` (halfword aligned): filled
  // when its op is not Op::NotDecoded. nullptr where nothing is cached.
  Decoded* slot(uint32_t address) {
    if (lastValid_ && address - lastBase_ < kPageBytes) return &(*last_)[(address - lastBase_) >> 1];
    return slowSlot(address);
  }
  // Bytes [address, address + size) were written.
  void written(uint32_t address, uint32_t size) {
    if (holdsCode(address) || holdsCode(address + size - 1)) drop(address, size);
  }
  void clear();

 private:
  using Page = std::vector<Decoded>;
  struct Region {
    uint32_t base;
    uint32_t size;
    std::vector<std::unique_ptr<Page>> pages;
  };
  Decoded* slowSlot(uint32_t address);
  Region* regionAt(uint32_t address);
  bool holdsCode(uint32_t address) const;
  void drop(uint32_t address, uint32_t size);

  std::vector<Region> regions_;
  // The page found last; lastValid_ is the marker, since any base, 0
  // included, is a page's.
  bool lastValid_ = false;
  uint32_t lastBase_ = 0;
  Page* last_ = nullptr;
};

}  // namespace tm4c
