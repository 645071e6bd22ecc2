#include "debug_access.h"

#include <algorithm>

#include "cpu/core_reports.h"

namespace tm4c {

void DebugAccess::setBreakpoint(uint32_t address) {
  if (breakpoints_.count(address)) return;
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&DebugAccess::onCode), this, address, address),
        "breakpoint");
  breakpoints_[address] = hook;
  // Code already translated carries no call to the new hook: translate anew.
  uc_ctl_remove_cache(uc_, address, address + 4);
}

void DebugAccess::clearBreakpoint(uint32_t address) {
  auto it = breakpoints_.find(address);
  if (it == breakpoints_.end()) return;
  uc_hook_del(uc_, it->second);
  breakpoints_.erase(it);
  uc_ctl_remove_cache(uc_, address, address + 4);
}

bool DebugAccess::breakpointIn(uint32_t begin, uint32_t end) const {
  if (breakpoints_.empty()) return false;
  auto it = breakpoints_.lower_bound(begin);
  return it != breakpoints_.end() && it->first < end;
}

void DebugAccess::onCode(uc_engine*, uint64_t address, uint32_t, void* user) {
  auto* debug = static_cast<DebugAccess*>(user);
  if (static_cast<uint32_t>(address) == debug->resumeAt_) {
    debug->resumeAt_ = UINT32_MAX;
    return;
  }
  debug->resumeAt_ = UINT32_MAX;
  if (!debug->breakpoints_.count(static_cast<uint32_t>(address))) return;
  debug->engine_.stopAtBreakpoint(static_cast<uint32_t>(address));
}

void DebugAccess::setWatchpoint(uint32_t address, uint32_t length, Watch kind) {
  if (length == 0) length = 1;
  for (const Watchpoint& w : watchpoints_)
    if (w.address == address && w.length == length && w.kind == kind) return;
  Watchpoint w{address, length, kind, {}};
  // Unicorn matches a hook on the access's first byte: start early enough to
  // see a wider access that overlaps the watched bytes.
  const uint64_t first = address >= 7 ? address - 7 : 0;
  const uint64_t last = uint64_t(address) + length - 1;
  auto add = [&](int type) {
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, type, reinterpret_cast<void*>(&DebugAccess::onWatch), this, first, last),
          "watchpoint");
    w.hooks.push_back(hook);
  };
  if (kind != Watch::Read) add(UC_HOOK_MEM_WRITE);
  if (kind != Watch::Write) add(UC_HOOK_MEM_READ);
  watchpoints_.push_back(std::move(w));
  if (!watchCodeHook_) {
    check(uc_hook_add(uc_, &watchCodeHook_, UC_HOOK_CODE, reinterpret_cast<void*>(&DebugAccess::onWatchCode), this,
                      1, 0),
          "watchpoint");
    map_.dropTranslations();
  }
}

void DebugAccess::clearWatchpoint(uint32_t address, uint32_t length, Watch kind) {
  if (length == 0) length = 1;
  for (auto it = watchpoints_.begin(); it != watchpoints_.end(); ++it) {
    if (it->address != address || it->length != length || it->kind != kind) continue;
    for (uc_hook hook : it->hooks) uc_hook_del(uc_, hook);
    watchpoints_.erase(it);
    break;
  }
  if (watchpoints_.empty() && watchCodeHook_) {
    uc_hook_del(uc_, watchCodeHook_);
    watchCodeHook_ = 0;
    map_.dropTranslations();
  }
}

void DebugAccess::onWatch(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
  auto* debug = static_cast<DebugAccess*>(user);
  const bool write = type == UC_MEM_WRITE;
  const uint64_t begin = address, end = address + static_cast<uint64_t>(size);
  for (const Watchpoint& w : debug->watchpoints_) {
    if (w.kind == Watch::Write && !write) continue;
    if (w.kind == Watch::Read && write) continue;
    if (end <= w.address || begin >= uint64_t(w.address) + w.length) continue;
    if (debug->watchTriggered_) return;  // the first access of the instruction is the one reported
    debug->watchTriggered_ = true;
    debug->watchHit_ = WatchHit{std::max(static_cast<uint32_t>(begin), w.address), w.kind};
    return;
  }
}

// Runs before every instruction while watchpoints are set: the instruction
// before this one made a watched access, so the processor stops here.
void DebugAccess::onWatchCode(uc_engine*, uint64_t address, uint32_t, void* user) {
  auto* debug = static_cast<DebugAccess*>(user);
  if (!debug->watchTriggered_ || debug->engine_.stepping()) return;
  debug->watchTriggered_ = false;
  debug->resumeAt_ = UINT32_MAX;
  debug->engine_.stopAtWatchpoint(static_cast<uint32_t>(address));
}

bool DebugAccess::read(uint32_t address, uint8_t* data, size_t size) const {
  for (size_t i = 0; i < size; ++i) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (map_.inMemory(a)) {
      if (uc_mem_read(uc_, a, &data[i], 1) != UC_ERR_OK) return false;
      continue;
    }
    const MemoryMap::Window* w = map_.windowAt(a);
    if (!w) return false;
    if (!w->peripheral) {
      data[i] = 0;
      continue;
    }
    if (!w->clockedOn()) return false;
    const uint32_t offset = a - w->base;
    data[i] = static_cast<uint8_t>(w->peripheral->peek(offset & ~3u) >> (8 * (offset & 3)));
  }
  return true;
}

bool DebugAccess::write(uint32_t address, const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (map_.inMemory(a)) {
      if (uc_mem_write(uc_, a, &data[i], 1) != UC_ERR_OK) return false;
      // Code may have changed: translate and cost it anew.
      uc_ctl_remove_cache(uc_, a & ~1u, (a & ~1u) + 2);
      engine_.codeChanged();
      ++i;
      continue;
    }
    const MemoryMap::Window* w = map_.windowAt(a);
    if (!w) return false;
    if (w->peripheral && !w->clockedOn()) return false;
    // A register is written whole: the bytes given merged into its present value.
    const uint32_t offset = a - w->base, word = offset & ~3u;
    uint32_t value = w->peripheral ? w->peripheral->peek(word) : 0;
    for (; i < size && (address + i - w->base) / 4 * 4 == word; ++i) {
      const uint32_t shift = 8 * ((address + static_cast<uint32_t>(i) - w->base) & 3);
      value = (value & ~(0xFFu << shift)) | (uint32_t(data[i]) << shift);
    }
    if (w->peripheral) w->peripheral->write(word, value);
  }
  return true;
}

}  // namespace tm4c
