#include "scheduler.h"

namespace tm4c {

Scheduler::Id Scheduler::add(Picos t, Action action, bool quiet) {
  if (t < now()) t = now();
  Id id = nextId_++;
  const bool slicing = !quiet || !deferQuiet_;
  const bool earliest = slicing && t < nextDue();
  queue_.emplace(Key{t, id}, Entry{std::move(action), quiet});
  if (!quiet) slicing_.insert(Key{t, id});
  timeOf_.emplace(id, t);
  if (earliest && onEarlierEvent) onEarlierEvent(t);
  return id;
}

void Scheduler::cancel(Id id) {
  auto it = timeOf_.find(id);
  if (it == timeOf_.end()) return;
  queue_.erase(Key{it->second, id});
  slicing_.erase(Key{it->second, id});
  timeOf_.erase(it);
}

void Scheduler::runDue(Picos t) {
  while (!queue_.empty() && queue_.begin()->first.first <= t) {
    auto it = queue_.begin();
    Key key = it->first;
    Action action = std::move(it->second.action);
    if (!it->second.quiet) slicing_.erase(key);
    queue_.erase(it);
    timeOf_.erase(key.second);
    bool outer = dispatching_;
    Picos outerTime = eventTime_;
    dispatching_ = true;
    eventTime_ = key.first;
    ++dispatched_;
    action();
    dispatching_ = outer;
    eventTime_ = outerTime;
  }
}

}  // namespace tm4c
