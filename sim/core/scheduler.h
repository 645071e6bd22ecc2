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
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>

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
    if (!deferQuiet_) return queue_.empty() ? kNever : queue_.begin()->first.first;
    return slicing_.empty() ? kNever : slicing_.begin()->first;
  }
  // Runs every event due at or before `t`, earliest first.
  void runDue(Picos t);
  // Brings deferred quiet events up to `t`: every event due by then runs.
  void catchUp(Picos t) {
    if (!queue_.empty() && queue_.begin()->first.first <= t) runDue(t);
  }
  size_t pending() const { return queue_.size(); }
  uint64_t dispatched() const { return dispatched_; }

  // Called when an event is scheduled earlier than every pending one, so the
  // processor can end its time slice sooner.
  std::function<void(Picos)> onEarlierEvent;

 private:
  using Key = std::pair<Picos, Id>;
  struct Entry {
    Action action;
    bool quiet;
  };
  Id add(Picos t, Action action, bool quiet);

  SystemClock& clock_;
  std::map<Key, Entry> queue_;
  std::set<Key> slicing_;  // the events that end a slice when quiet ones are deferred
  bool deferQuiet_ = false;
  std::map<Id, Picos> timeOf_;
  Id nextId_ = 1;
  bool dispatching_ = false;
  Picos eventTime_ = 0;
  uint64_t dispatched_ = 0;
};

}  // namespace tm4c
