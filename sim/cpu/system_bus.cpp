#include "cpu/system_bus.h"

#include <cstdio>

namespace tm4c {

namespace {

constexpr uint32_t kPrivatePeripheralBus = 0xE0000000;

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

uint32_t laneMask(unsigned size) { return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }

}  // namespace

const SystemBus::Memory* SystemBus::memoryAt(uint32_t address, unsigned size) const {
  for (const Memory& m : memories_)
    if (address >= m.base && uint64_t(address) + size <= uint64_t(m.base) + m.size) return &m;
  return nullptr;
}

const MemoryMap::Window* SystemBus::windowFor(uint32_t address, std::string& why) const {
  if (address >= kPrivatePeripheralBus) {
    why = hex32(address) + " is on the processor's private peripheral bus, which no other master reaches";
    return nullptr;
  }
  const MemoryMap::Window* w = map_.windowAt(address);
  if (!w || !w->peripheral) {
    why = "nothing answers at " + hex32(address) + " (no memory or modelled peripheral there)";
    return nullptr;
  }
  if (!w->clockedOn()) {
    why = w->name + "'s clock is gated off (" + hex32(address) + ")";
    return nullptr;
  }
  if (w->refused) {
    why = w->refused();
    if (!why.empty()) return nullptr;
  }
  return w;
}

bool SystemBus::read(uint32_t address, unsigned size, uint32_t& value, std::string& why) {
  if (memoryAt(address, size)) {
    value = 0;
    readMemory_(address, &value, size);
    return true;
  }
  const MemoryMap::Window* w = windowFor(address, why);
  if (!w) return false;
  const uint32_t offset = address - w->base;
  const uint32_t word = w->peripheral->read(offset & ~3u);
  value = (word >> (8 * (offset & 3))) & laneMask(size);
  return true;
}

bool SystemBus::write(uint32_t address, unsigned size, uint32_t value, std::string& why) {
  if (const Memory* m = memoryAt(address, size)) {
    if (!m->writable) {
      why = hex32(address) + " is flash, which the bus does not write (the flash controller programs it)";
      return false;
    }
    writeMemory_(address, &value, size);
    return true;
  }
  const MemoryMap::Window* w = windowFor(address, why);
  if (!w) return false;
  const uint32_t offset = address - w->base;
  w->peripheral->write(offset & ~3u, (value & laneMask(size)) << (8 * (offset & 3)));
  return true;
}

}  // namespace tm4c
