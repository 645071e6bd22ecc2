// The compute benchmark on the board (see common/compute_work.h): runs
// computeRounds rounds of the work (a test may lower it on the way into
// main), leaves the checksum in computeResult and 0xC0DED0E5 in
// computeDone, then sleeps.
#include "common/compute_work.h"
#include "common/image.h"

extern "C" {
volatile uint32_t computeRounds = compute::kRounds;
volatile uint32_t computeResult, computeDone;
}

namespace {
compute::Data data;
}

int main(void) {
  compute::fill(data);
  computeResult = compute::run(data, computeRounds);
  computeDone = 0xC0DED0E5;
  for (;;) __asm volatile("wfi");
}
