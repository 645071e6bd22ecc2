// The compute benchmark's work (common/compute_work.h) on QEMU's
// mps2-an386, COMPUTE_ROUNDS rounds (none: QEMU's own start-up cost), its
// checksum printed as "compute result XXXXXXXX" for the benchmark to check
// against the board's.
#include "common/compute_work.h"
#include "mps2/semihosting.h"

#ifndef COMPUTE_ROUNDS
#define COMPUTE_ROUNDS compute::kRounds
#endif

namespace {
compute::Data data;
}

int main(void) {
  compute::fill(data);
  const uint32_t result = compute::run(data, COMPUTE_ROUNDS);
  char line[] = "compute result 00000000\n";
  for (unsigned i = 0; i < 8; ++i) line[15 + i] = "0123456789abcdef"[(result >> (28 - 4 * i)) & 0xF];
  semihosting::write(line);
  return 0;
}
