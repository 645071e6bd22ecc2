#include "scheduler.h"

namespace tm4c {

Scheduler::Id Scheduler::at(Picos t, Action action) {
  if (t < now()) t = now();
  Id id = nextId_++;
  bool earliest = queue_.empty() || t < nextDue();
  queue_.emplace(Key{t, id}, std::move(action));
  timeOf_.emplace(id, t);
  if (earliest && onEarlierEvent) onEarlierEvent(t);
  return id;
}

void Scheduler::cancel(Id id) {
  auto it = timeOf_.find(id);
  if (it == timeOf_.end()) return;
  queue_.erase(Key{it->second, id});
  timeOf_.erase(it);
}

void Scheduler::runDue(Picos t) {
  while (!queue_.empty() && queue_.begin()->first.first <= t) {
    auto it = queue_.begin();
    Key key = it->first;
    Action action = std::move(it->second);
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
