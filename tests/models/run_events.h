// Time for a model alone: the clock runs to a cycle, stopping at each
// scheduled event on the way, so a model that reads the clock in an event
// sees that event's own cycle.
#pragma once

#include <cstdint>

#include "core/clock.h"
#include "core/scheduler.h"

namespace tm4c::testing {

inline void runEventsTo(SystemClock& clock, Scheduler& scheduler, uint64_t cycle) {
  while (clock.cycleAt(scheduler.nextDue()) <= cycle) {
    clock.setCycles(clock.cycleAt(scheduler.nextDue()));
    scheduler.runDue(clock.now());
  }
  clock.setCycles(cycle);
  scheduler.runDue(clock.now());
}

}  // namespace tm4c::testing
