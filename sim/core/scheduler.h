// Events in virtual time: a model asks for a callback at a time, the board
// runs the processor up to the earliest one and then calls it.
//
// Events due at the same time run in the order they were scheduled, so a run
// is the same on every host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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

  Id at(Picos t, Action action);
  Id after(Picos delay, Action action) { return at(now() + delay, std::move(action)); }
  // `n` cycles of the system clock as it runs now.
  Id afterCycles(uint64_t n, Action action) { return after(clock_.duration(n), std::move(action)); }
  // Cancelling an event that already ran, or id 0, does nothing.
  void cancel(Id id);

  Picos nextDue() const { return queue_.empty() ? kNever : queue_.begin()->first.first; }
  // Runs every event due at or before `t`, earliest first.
  void runDue(Picos t);
  size_t pending() const { return queue_.size(); }
  uint64_t dispatched() const { return dispatched_; }

  // Called when an event is scheduled earlier than every pending one, so the
  // processor can end its time slice sooner.
  std::function<void(Picos)> onEarlierEvent;

 private:
  using Key = std::pair<Picos, Id>;
  SystemClock& clock_;
  std::map<Key, Action> queue_;
  std::map<Id, Picos> timeOf_;
  Id nextId_ = 1;
  bool dispatching_ = false;
  Picos eventTime_ = 0;
  uint64_t dispatched_ = 0;
};

}  // namespace tm4c
