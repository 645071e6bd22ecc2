#include "memory_map.h"

#include <algorithm>

#include "cpu/core_reports.h"
#include "cpu/system_registers.h"

namespace tm4c {

// Unprivileged code is refused the system space (ARMv7-M default memory map).
constexpr uint32_t kPrivatePeripheralBus = 0xE0000000;

// Where an access to unmodelled addresses is reported: one report per place
// and kind, its repeats counted before anything is formatted.
constexpr char kUnmodelledRead = 'r', kUnmodelledWrite = 'w';

void MemoryMap::mapMemory(uint32_t base, uint32_t size, bool writable, const std::string& name) {
  uint32_t perms = UC_PROT_READ | UC_PROT_EXEC | (writable ? UC_PROT_WRITE : 0);
  check(uc_mem_map(uc_, base, size, perms), "map " + name);
  mapped_.emplace_back(base, base + size);
}

void MemoryMap::mapPeripheral(Peripheral& peripheral, std::function<bool()> clocked) {
  addWindow(peripheral.base(), peripheral.size(), &peripheral, std::move(clocked), peripheral.name());
}

void MemoryMap::mapPeripheralAt(Peripheral& peripheral, uint32_t base, std::function<bool()> clocked,
                                std::function<std::string()> refused) {
  addWindow(base, peripheral.size(), &peripheral, std::move(clocked), peripheral.name());
  windows_.back()->refused = std::move(refused);
}

void MemoryMap::mapUnmodelled(uint32_t base, uint32_t size, const std::string& name) {
  const uint64_t end = uint64_t(base) + size;
  std::vector<std::pair<uint32_t, uint32_t>> taken = mapped_;
  std::sort(taken.begin(), taken.end());
  uint64_t cursor = base;
  auto mapGap = [&](uint64_t from, uint64_t to) {
    if (to > from) addWindow(static_cast<uint32_t>(from), static_cast<uint32_t>(to - from), nullptr, nullptr, name);
  };
  for (const auto& [from, to] : taken) {
    if (to <= cursor || from >= end) continue;
    mapGap(cursor, std::min<uint64_t>(from, end));
    cursor = std::max<uint64_t>(cursor, to);
  }
  mapGap(cursor, end);
}

void MemoryMap::addWindow(uint32_t base, uint32_t size, Peripheral* peripheral, std::function<bool()> clocked,
                          const std::string& name) {
  windows_.push_back(std::make_unique<Window>(Window{this, base, peripheral, std::move(clocked), name, nullptr}));
  check(uc_mmio_map(uc_, base, size, &MemoryMap::read, windows_.back().get(), &MemoryMap::write,
                    windows_.back().get()),
        "map " + name);
  mapped_.emplace_back(base, base + size);
}

const MemoryMap::Window* MemoryMap::windowAt(uint32_t address) const {
  for (const auto& w : windows_)
    if (w->peripheral && address >= w->base && address - w->base < w->peripheral->size()) return w.get();
  for (const auto& w : windows_)
    if (!w->peripheral && address >= w->base)
      for (const auto& [from, to] : mapped_)
        if (from == w->base && address < to) return w.get();
  return nullptr;
}

bool MemoryMap::inMemory(uint32_t address) const {
  for (const auto& [from, to] : mapped_)
    if (address >= from && address < to) return !windowAt(address) && !inBitBandAlias(address);
  return false;
}

void MemoryMap::dropTranslations() {
  for (const auto& [from, to] : mapped_)
    if (inMemory(from)) uc_ctl_remove_cache(uc_, from, to);
}

uint64_t MemoryMap::read(uc_engine*, uint64_t offset, unsigned size, void* user) {
  const auto* w = static_cast<Window*>(user);
  MemoryMap& map = *w->map;
  if (map.processor_.watchingReads())
    map.processor_.peripheralRead(w->peripheral && size == 4 && (offset & 3) == 0 && w->clockedOn() &&
                                  w->peripheral->readIsPure(static_cast<uint32_t>(offset)));
  AtAccessCycle at(map.clock_, map.processor_.beginAccess());
  const uint32_t address = w->base + static_cast<uint32_t>(offset);
  if (!w->peripheral) {
    if (map.errors_.repeated(&kUnmodelledRead, address)) return 0;
    char where[kSystemAddressText];
    ReportText text;
    text << "read of " << describeSystemAddress(address, where) << ": no peripheral modelled there ("
         << w->name.c_str() << "), reads 0";
    map.errors_.guestErrorAt(&kUnmodelledRead, address, text.c_str());
    return 0;
  }
  if (!w->clockedOn()) {
    map.processor_.busFault(address, false, w->name + "'s clock is gated off");
    return 0;
  }
  if (w->refused) {
    const std::string why = w->refused();
    if (!why.empty()) {
      map.processor_.busFault(address, false, why);
      return 0;
    }
  }
  if (address >= kPrivatePeripheralBus && !map.processor_.privileged()) {
    map.processor_.busFault(address, false, "unprivileged access to the private peripheral bus");
    return 0;
  }
  const uint32_t shift = 8 * (offset & 3);
  if (size != 4)
    map.errors_.guestError(w->name + ": " + std::to_string(size * 8) + "-bit read of " + hex32(address) +
                           "; the model serves 32-bit accesses");
  uint32_t word = w->peripheral->read(static_cast<uint32_t>(offset & ~3ull));
  uint64_t mask = size >= 4 ? 0xFFFFFFFFull : ((1ull << (8 * size)) - 1);
  return (word >> shift) & mask;
}

void MemoryMap::write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
  const auto* w = static_cast<Window*>(user);
  MemoryMap& map = *w->map;
  AtAccessCycle at(map.clock_, map.processor_.beginAccess());
  const uint32_t address = w->base + static_cast<uint32_t>(offset);
  if (!w->peripheral) {
    if (map.errors_.repeated(&kUnmodelledWrite, address)) return;
    char where[kSystemAddressText];
    ReportText text;
    text << "write of ";
    text.hex(static_cast<uint32_t>(value), 8, false)
        << " to " << describeSystemAddress(address, where) << ": no peripheral modelled there (" << w->name.c_str()
        << "), ignored";
    map.errors_.guestErrorAt(&kUnmodelledWrite, address, text.c_str());
    return;
  }
  if (!w->clockedOn()) {
    map.processor_.busFault(address, true, w->name + "'s clock is gated off");
    return;
  }
  if (w->refused) {
    const std::string why = w->refused();
    if (!why.empty()) {
      map.processor_.busFault(address, true, why);
      return;
    }
  }
  if (address >= kPrivatePeripheralBus && !map.processor_.privileged()) {
    map.processor_.busFault(address, true, "unprivileged access to the private peripheral bus");
    return;
  }
  if (size != 4)
    map.errors_.guestError(w->name + ": " + std::to_string(size * 8) + "-bit write to " + hex32(address) +
                           "; the model serves 32-bit accesses");
  const uint32_t shift = 8 * (offset & 3);
  w->peripheral->write(static_cast<uint32_t>(offset & ~3ull), static_cast<uint32_t>(value << shift));
}

}  // namespace tm4c
