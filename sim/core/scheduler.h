// Events in virtual time: a model asks for a callback at a time, the board
// runs the processor up to the earliest one and then calls it.
//
// Events due at the same time run in the order they were scheduled, so a run
// is the same on every host.
//
// A quiet event changes nothing the processor can see but pins (a transmit
// line's bit edges). With quiet events deferred, it does not end the
// processor's time slice: it runs, at its own time and in its place among
// the other events, when the board next looks (runDue at a slice's end, or
// catchUp before the processor touches a peripheral). Pin changes carry the
// event's time, so what is recorded is the same either way.
//
// Thousands of events run per virtual second: each lives in a slot reused
// from run to run, ordered by two binary heaps of slot numbers (every event,
// and those that end a slice), so scheduling and running one allocates
// nothing once the run has settled.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "clock.h"
#include "time.h"

namespace tm4c {

class Scheduler {
 public:
  using Action = std::function<void()>;
  using Id = uint64_t;  // 0 is never a valid id

  explicit Scheduler(SystemClock& clock) : clock_(clock) {}

  // The present: the time of the event being run, else the processor's time.
  Picos now() const { return dispatching_ ? eventTime_ : clock_.now(); }
  const SystemClock& clock() const { return clock_; }

  Id at(Picos t, Action action) { return add(t, std::move(action), false); }
  Id atQuietly(Picos t, Action action) { return add(t, std::move(action), true); }
  // Off (the default): a quiet event is like any other.
  void deferQuietEvents(bool on) { deferQuiet_ = on; }
  Id after(Picos delay, Action action) { return at(now() + delay, std::move(action)); }
  // `n` cycles of the system clock as it runs now.
  Id afterCycles(uint64_t n, Action action) { return after(clock_.duration(n), std::move(action)); }
  // Cancelling an event that already ran, or id 0, does nothing.
  void cancel(Id id);

  // The earliest event that ends a time slice.
  Picos nextDue() const {
    const Heap& h = deferQuiet_ ? heaps_[kSlicing] : heaps_[kAll];
    return h.empty() ? kNever : slots_[h.front()].time;
  }
  // Runs every event due at or before `t`, earliest first.
  void runDue(Picos t);
  // Brings deferred quiet events up to `t`: every event due by then runs.
  void catchUp(Picos t) {
    if (!heaps_[kAll].empty() && slots_[heaps_[kAll].front()].time <= t) runDue(t);
  }
  size_t pending() const { return heaps_[kAll].size(); }
  uint64_t dispatched() const { return dispatched_; }

  // Called when an event is scheduled earlier than every pending one, so the
  // processor can end its time slice sooner.
  std::function<void(Picos)> onEarlierEvent;

 private:
  // Heap kAll orders every event; kSlicing those that are not quiet.
  enum HeapKind { kAll = 0, kSlicing = 1 };
  using Heap = std::vector<uint32_t>;  // slot numbers, earliest first
  static constexpr uint32_t kNotInHeap = UINT32_MAX;
  // An id carries its slot's number in its low bits and the order of
  // scheduling above them: unique, and a stale id finds its slot reused.
  static constexpr unsigned kSlotBits = 24;
  struct Slot {
    Action action;
    Picos time = 0;
    Id id = 0;  // 0: free
    bool quiet = false;
    uint32_t position[2] = {kNotInHeap, kNotInHeap};
  };

  Id add(Picos t, Action action, bool quiet);
  bool earlier(uint32_t a, uint32_t b) const {
    const Slot& x = slots_[a];
    const Slot& y = slots_[b];
    return x.time != y.time ? x.time < y.time : x.id < y.id;
  }
  void push(HeapKind kind, uint32_t slot);
  void remove(HeapKind kind, uint32_t slot);
  void place(HeapKind kind, size_t at, uint32_t slot);
  void siftUp(HeapKind kind, size_t at);
  void siftDown(HeapKind kind, size_t at);
  void release(uint32_t slot);

  SystemClock& clock_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  Heap heaps_[2];
  bool deferQuiet_ = false;
  uint64_t scheduled_ = 0;
  bool dispatching_ = false;
  Picos eventTime_ = 0;
  uint64_t dispatched_ = 0;
};

}  // namespace tm4c
