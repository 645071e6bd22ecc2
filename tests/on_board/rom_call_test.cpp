// The rom_call image: a read of the ROM's API table and a call into the ROM
// each get a report that says the board has no ROM library and what to do.
#include <gtest/gtest.h>

#include <string>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

TEST(RomCall, TableReadAndCallAreReportedWithWhatToDo) {
  ImageOnBoard run("rom_call");
  run.board.runFor(ms(1));
  const auto& errors = run.board.guestErrors();
  auto reported = [&](const std::string& what) {
    for (const std::string& e : errors)
      if (e.find(what) != std::string::npos && e.find("link the library's non-ROM functions") != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(reported("ROM: read of 0x01000010")) << ::testing::PrintToString(errors);
  EXPECT_TRUE(reported("ROM: call to 0x01000a00")) << ::testing::PrintToString(errors);
  EXPECT_EQ(run.read32("gpioTable"), 0u);
  EXPECT_NE(run.board.haltReport().find("hard fault"), std::string::npos) << run.board.haltReport();
}

}  // namespace
}  // namespace tm4c::testing
