#include "cpu/decode_cache.h"

namespace tm4c {

void DecodeCache::addRegion(uint32_t base, uint32_t size) {
  Region region{base, size, {}};
  region.pages.resize((size + kPageBytes - 1) / kPageBytes);
  regions_.push_back(std::move(region));
}

DecodeCache::Region* DecodeCache::regionAt(uint32_t address) {
  for (Region& r : regions_)
    if (address - r.base < r.size) return &r;
  return nullptr;
}

Decoded* DecodeCache::slowSlot(uint32_t address) {
  Region* region = regionAt(address);
  if (!region) return nullptr;
  const uint32_t index = (address - region->base) / kPageBytes;
  std::unique_ptr<Page>& page = region->pages[index];
  if (!page) page = std::make_unique<Page>(kPageBytes / 2);
  lastValid_ = true;
  lastBase_ = region->base + index * kPageBytes;
  last_ = page.get();
  return &(*last_)[(address - lastBase_) >> 1];
}

bool DecodeCache::holdsCode(uint32_t address) const {
  for (const Region& r : regions_)
    if (address - r.base < r.size) return r.pages[(address - r.base) / kPageBytes] != nullptr;
  return false;
}

// A 32-bit instruction starting in the halfword before the write overlaps it too.
void DecodeCache::drop(uint32_t address, uint32_t size) {
  const uint32_t first = (address & ~1u) - 2, end = address + size;
  for (uint32_t a = first; a != end && a - first < end - first; a += 2) {
    Region* region = regionAt(a);
    if (!region) continue;
    const std::unique_ptr<Page>& page = region->pages[(a - region->base) / kPageBytes];
    if (page) (*page)[((a - region->base) % kPageBytes) >> 1] = Decoded{};
  }
}

void DecodeCache::clear() {
  for (Region& r : regions_)
    for (std::unique_ptr<Page>& page : r.pages) page.reset();
  lastValid_ = false;
}

}  // namespace tm4c
