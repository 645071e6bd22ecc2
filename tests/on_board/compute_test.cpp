// The compute benchmark's image on the board gives the checksum the same
// work gives on the host: CRC-32, integer matrix products and single-
// precision square roots, sums and products, every bit as IEEE rounds them.
#include <gtest/gtest.h>

#include "../images/common/compute_work.h"
#include "../support/image_on_board.h"

namespace tm4c {
namespace {

using tm4c::testing::ImageOnBoard;

constexpr uint32_t kComputeDone = 0xC0DED0E5;
constexpr uint32_t kRounds = 12;

uint32_t checksumOnHost(unsigned rounds) {
  static compute::Data data;
  compute::fill(data);
  return compute::run(data, rounds);
}

TEST(ComputeImage, GivesTheChecksumTheHostComputes) {
  ImageOnBoard run("compute");
  ASSERT_TRUE(run.board.runToAddress(run.board.address("main") & ~1u, 10 * kPicosPerMs));
  run.board.write32(run.board.address("computeRounds"), kRounds);
  for (int slice = 0; slice < 1000 && run.read32("computeDone") != kComputeDone; ++slice)
    run.board.runFor(kPicosPerMs);
  ASSERT_EQ(run.read32("computeDone"), kComputeDone) << "the image did not finish " << kRounds << " rounds in 1 s";
  EXPECT_EQ(run.read32("computeResult"), checksumOnHost(kRounds));
}

}  // namespace
}  // namespace tm4c
