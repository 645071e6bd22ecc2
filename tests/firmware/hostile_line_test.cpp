// The firmware under line noise and floods on its receive line: the frame
// stream, the echo and the cursor hold throughout the run. The same checks
// run for ten virtual minutes per scenario in the benchmark.
#include "../support/hostile_line.h"
#include "../support/stream_checker.h"
#include "fixture_on_board.h"

namespace tm4c::testing {
namespace {

class UnderHostileLine : public FixtureOnBoard, public ::testing::WithParamInterface<LineScenario> {};

TEST_P(UnderHostileLine, FramesStayWholeEchoesMatchAndNothingFaults) {
  constexpr uint64_t kSeconds = 3;
  StreamChecker checker(board);
  HostileLine line(board, GetParam(), 1);
  board.runFor(kSeconds * kPicosPerS);
  checker.finish();

  for (const auto& v : checker.violations()) ADD_FAILURE() << v;
  EXPECT_GE(checker.frames(), kSeconds * GetParam().minFramesPerSecond) << "the frame stream stalled";

  // Once the line falls quiet the echo drains and frames run at full rate.
  line.stopAt(board.now());
  board.runFor(kPicosPerS);
  const uint64_t before = checker.frames();
  board.runFor(kPicosPerS);
  checker.finish();
  EXPECT_NEAR(static_cast<double>(checker.frames() - before), 60.0, 1.0) << "frames did not come back to 60 a second";
  EXPECT_GT(checker.received(), 0u);
  EXPECT_GT(checker.echoed(), 0u);
  if (GetParam().flood && GetParam().skewPpm > 0) {
    EXPECT_GT(checker.dropped(), 0u) << "a fast flood overfills the transmit FIFO";
  }
  EXPECT_FALSE(board.halted()) << board.haltReport();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, UnderHostileLine, ::testing::ValuesIn(hostileScenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tm4c::testing
