// The event queue: events run earliest first, those due at the same time in
// the order they were scheduled, and a cancelled event never runs, wherever
// it sits in the queue and however its slot is reused.
#include "core/scheduler.h"

#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"

namespace tm4c {
namespace {

constexpr uint32_t kHz = 120000000;

struct SchedulerTest : ::testing::Test {
  SystemClock clock{kHz};
  Scheduler scheduler{clock};
  std::string ran;

  Scheduler::Id add(Picos t, char name) {
    return scheduler.at(t, [this, name] { ran += name; });
  }
};

TEST_F(SchedulerTest, RunsEarliestFirstAndTiesInTheOrderScheduled) {
  // Enough events, at few times, that ties sit deep in the queue.
  const char* names = "abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < 26; ++i) add(Picos(1000 * (3 - i % 3)), names[i]);
  scheduler.runDue(3000);
  EXPECT_EQ(ran, "cfilorux" "behknqtwz" "adgjmpsvy");
}

TEST_F(SchedulerTest, ACancelledEventNeverRunsAndItsStaleIdCancelsNothingLater) {
  Scheduler::Id ids[10];
  for (int i = 0; i < 10; ++i) ids[i] = add(Picos(100 * (10 - i)), char('0' + i));
  scheduler.cancel(ids[4]);  // from the middle of the queue
  scheduler.cancel(ids[9]);  // the earliest
  scheduler.runDue(350);     // 8, 7
  const Scheduler::Id reused = add(400, 'x');  // in the slot 7 ran from
  scheduler.cancel(ids[7]);  // already ran
  scheduler.cancel(ids[4]);  // already cancelled
  scheduler.runDue(2000);
  EXPECT_EQ(ran, "87" "6x" "53210");
  EXPECT_NE(reused, ids[7]);
  EXPECT_EQ(scheduler.pending(), 0u);
}

}  // namespace
}  // namespace tm4c
