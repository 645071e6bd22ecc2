// The core's side of memory: instruction fetch through the decode cache,
// and the load and store instructions.
#include <cstring>

#include "cpu/decoder.h"
#include "cpu/executor.h"

namespace tm4c {

namespace {

constexpr uint8_t kPc = 15;

}  // namespace

void Executor::mapMemory(uint32_t base, uint32_t size, uint8_t* data, bool writable) {
  memories_.push_back({base, size, data, writable});
  cache_.addRegion(base, size);
}

bool Executor::fetch(uint32_t address, uint16_t& halfword) {
  if (const Memory* m = memoryAt(address, 2)) {
    std::memcpy(&halfword, m->data + (address - m->base), 2);
    return true;
  }
  return bus_.fetch(address, halfword);
}

const Decoded* Executor::decode(uint32_t pc) {
  Decoded* slot = cache_.slot(pc);
  if (slot && slot->op != Op::NotDecoded) return slot;
  uint16_t first = 0, second = 0;
  if (!fetch(pc, first)) return nullptr;
  if (isThumb32(first) && !fetch(pc + 2, second)) return nullptr;
  Decoded& d = slot ? *slot : uncached_;
  d = isThumb32(first) ? decodeThumb32(first, second) : decodeThumb16(first);
  return &d;
}

Executor::Trap Executor::load(uint32_t address, unsigned size, uint32_t& value, bool aligned) {
  if ((address & (size - 1)) && (aligned || controls.unalignedTrap)) return Trap::Unaligned;
  if (const Memory* m = memoryAt(address, size)) {
    value = 0;
    std::memcpy(&value, m->data + (address - m->base), size);
    return Trap::None;
  }
  return bus_.read(address, size, value) ? Trap::None : Trap::BusFault;
}

Executor::Trap Executor::store(uint32_t address, unsigned size, uint32_t value, bool aligned) {
  if ((address & (size - 1)) && (aligned || controls.unalignedTrap)) return Trap::Unaligned;
  Memory* m = memoryAt(address, size);
  if (m && m->writable) {
    std::memcpy(m->data + (address - m->base), &value, size);
    cache_.written(address, size);
    return Trap::None;
  }
  return bus_.write(address, size, value) ? Trap::None : Trap::BusFault;
}

Executor::Trap Executor::memoryAccess(const Decoded& d, uint32_t pc) {
  const uint32_t base = d.rn == kPc ? (pc + 4) & ~3u : state.r[d.rn];
  const uint32_t offset = (d.form & Decoded::kRegisterOffset) ? state.r[d.rm] << d.shiftAmount : d.imm;
  const uint32_t offsetAddress = (d.form & Decoded::kAdd) ? base + offset : base - offset;
  const uint32_t address = (d.form & Decoded::kIndex) ? offsetAddress : base;
  const bool writeBack = d.form & Decoded::kWriteBack;
  unprivilegedAccess_ = (d.form & Decoded::kUnprivileged) || !state.privileged();
  Trap t = Trap::None;
  switch (d.op) {
    case Op::Load: {
      const unsigned size = d.aux & Decoded::kSizeMask;
      uint32_t value = 0;
      if ((t = load(address, size, value)) != Trap::None) break;
      if (d.aux & Decoded::kSigned) value = size == 1 ? static_cast<uint32_t>(static_cast<int8_t>(value))
                                                      : static_cast<uint32_t>(static_cast<int16_t>(value));
      if (writeBack) state.r[d.rn] = offsetAddress;
      if (d.rd == kPc) t = interworkingBranchTo(value);
      else state.r[d.rd] = value;
      break;
    }
    case Op::Store:
      if ((t = store(address, d.aux & Decoded::kSizeMask, state.r[d.rd])) != Trap::None) break;
      if (writeBack) state.r[d.rn] = offsetAddress;
      break;
    case Op::Ldrd: {
      uint32_t first = 0, second = 0;
      if ((t = load(address, 4, first, true)) != Trap::None || (t = load(address + 4, 4, second, true)) != Trap::None)
        break;
      if (writeBack) state.r[d.rn] = offsetAddress;
      state.r[d.rd] = first;
      state.r[d.ra] = second;
      break;
    }
    default:  // STRD
      if ((t = store(address, 4, state.r[d.rd], true)) != Trap::None ||
          (t = store(address + 4, 4, state.r[d.ra], true)) != Trap::None)
        break;
      if (writeBack) state.r[d.rn] = offsetAddress;
      break;
  }
  unprivilegedAccess_ = false;
  return t;
}

// LDM and STM (PUSH and POP among them): the lowest register at the lowest
// address. An LDM loads every word before writing any register, so a fault
// part way leaves the registers as they were; an STM's words stored before
// a fault stay stored.
Executor::Trap Executor::multipleAccess(const Decoded& d) {
  const uint32_t list = d.imm, base = state.r[d.rn];
  const uint32_t bytes = 4 * static_cast<uint32_t>(__builtin_popcount(list));
  const bool increment = d.form & Decoded::kAdd;
  uint32_t address = increment ? base : base - bytes;
  unprivilegedAccess_ = !state.privileged();
  uint32_t values[16];
  for (unsigned i = 0; i < 16; ++i) {
    if (!(list & (1u << i))) continue;
    const Trap t = d.op == Op::Ldm ? load(address, 4, values[i], true) : store(address, 4, state.r[i], true);
    if (t != Trap::None) {
      unprivilegedAccess_ = false;
      return t;
    }
    address += 4;
  }
  unprivilegedAccess_ = false;
  if ((d.form & Decoded::kWriteBack) && !(d.op == Op::Ldm && (list & (1u << d.rn))))
    state.r[d.rn] = increment ? base + bytes : base - bytes;
  if (d.op == Op::Stm) return Trap::None;
  for (unsigned i = 0; i < 15; ++i)
    if (list & (1u << i)) state.r[i] = values[i];
  return (list & (1u << kPc)) ? interworkingBranchTo(values[kPc]) : Trap::None;
}

Executor::Trap Executor::exclusiveAccess(const Decoded& d) {
  if (d.op == Op::Clrex) {
    exclusiveOpen_ = false;
    return Trap::None;
  }
  const uint32_t address = state.r[d.rn] + d.imm;
  const unsigned size = d.aux & Decoded::kSizeMask;
  unprivilegedAccess_ = !state.privileged();
  Trap t = Trap::None;
  if (d.op == Op::Ldrex) {
    uint32_t value = 0;
    if ((t = load(address, size, value, true)) == Trap::None) {
      state.r[d.rd] = value;
      exclusiveOpen_ = true;
    }
  } else if (address & (size - 1)) {
    t = Trap::Unaligned;
  } else if (!exclusiveOpen_) {
    state.r[d.rd] = 1;
  } else if ((t = store(address, size, state.r[d.ra], true)) == Trap::None) {
    state.r[d.rd] = 0;
    exclusiveOpen_ = false;
  }
  unprivilegedAccess_ = false;
  return t;
}

}  // namespace tm4c
