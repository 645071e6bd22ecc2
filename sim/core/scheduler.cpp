#include "scheduler.h"

#include <stdexcept>
#include <utility>

namespace tm4c {

Scheduler::Id Scheduler::add(Picos t, Action action, bool quiet) {
  if (t < now()) t = now();
  const bool slicing = !quiet || !deferQuiet_;
  const bool earliest = slicing && t < nextDue();
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    if (slots_.size() >= (size_t(1) << kSlotBits) - 1) throw std::length_error("scheduler: too many pending events");
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[slot];
  s.action = std::move(action);
  s.time = t;
  s.id = (++scheduled_ << kSlotBits) | slot;
  s.quiet = quiet;
  push(kAll, slot);
  if (!quiet) push(kSlicing, slot);
  if (earliest && onEarlierEvent) onEarlierEvent(t);
  return s.id;
}

void Scheduler::cancel(Id id) {
  const uint32_t slot = static_cast<uint32_t>(id & ((Id(1) << kSlotBits) - 1));
  if (id == 0 || slot >= slots_.size() || slots_[slot].id != id) return;
  release(slot);
}

// Out of both heaps and free for reuse; its action is destroyed.
void Scheduler::release(uint32_t slot) {
  Slot& s = slots_[slot];
  remove(kAll, slot);
  if (s.position[kSlicing] != kNotInHeap) remove(kSlicing, slot);
  s.id = 0;
  s.action = nullptr;
  free_.push_back(slot);
}

void Scheduler::runDue(Picos t) {
  while (!heaps_[kAll].empty() && slots_[heaps_[kAll].front()].time <= t) {
    const uint32_t slot = heaps_[kAll].front();
    const Picos time = slots_[slot].time;
    Action action = std::move(slots_[slot].action);
    release(slot);
    bool outer = dispatching_;
    Picos outerTime = eventTime_;
    dispatching_ = true;
    eventTime_ = time;
    ++dispatched_;
    action();
    dispatching_ = outer;
    eventTime_ = outerTime;
  }
}

void Scheduler::push(HeapKind kind, uint32_t slot) {
  heaps_[kind].push_back(slot);
  slots_[slot].position[kind] = static_cast<uint32_t>(heaps_[kind].size() - 1);
  siftUp(kind, heaps_[kind].size() - 1);
}

void Scheduler::remove(HeapKind kind, uint32_t slot) {
  Heap& h = heaps_[kind];
  const size_t at = slots_[slot].position[kind];
  slots_[slot].position[kind] = kNotInHeap;
  const uint32_t last = h.back();
  h.pop_back();
  if (at == h.size()) return;
  place(kind, at, last);
  siftUp(kind, at);
  siftDown(kind, slots_[last].position[kind]);
}

void Scheduler::place(HeapKind kind, size_t at, uint32_t slot) {
  heaps_[kind][at] = slot;
  slots_[slot].position[kind] = static_cast<uint32_t>(at);
}

void Scheduler::siftUp(HeapKind kind, size_t at) {
  Heap& h = heaps_[kind];
  const uint32_t slot = h[at];
  while (at > 0) {
    const size_t parent = (at - 1) / 2;
    if (!earlier(slot, h[parent])) break;
    place(kind, at, h[parent]);
    at = parent;
  }
  place(kind, at, slot);
}

void Scheduler::siftDown(HeapKind kind, size_t at) {
  Heap& h = heaps_[kind];
  const uint32_t slot = h[at];
  for (;;) {
    size_t child = 2 * at + 1;
    if (child >= h.size()) break;
    if (child + 1 < h.size() && earlier(h[child + 1], h[child])) ++child;
    if (!earlier(h[child], slot)) break;
    place(kind, at, h[child]);
    at = child;
  }
  place(kind, at, slot);
}

}  // namespace tm4c
