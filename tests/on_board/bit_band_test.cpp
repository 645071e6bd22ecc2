// The bit_band image: single bits of SRAM and of a GPIO DATA register
// through their alias words, with the register's address mask applied.
#include <gtest/gtest.h>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

TEST(BitBand, SramBitsAndAGpioPinMoveOneAtATime) {
  const auto run = expectModesAgree("bit_band", [](ImageOnBoard& r) { r.board.runFor(ms(1)); });
  EXPECT_EQ(run->read32("flags"), (1u << 0) | (1u << 31));
  EXPECT_EQ(run->read32("bit31Read"), 1u);
  EXPECT_EQ(run->read32("bit4Read"), 0u);
  EXPECT_EQ(run->pins.highPulses("PN0").size(), 3u);
  EXPECT_EQ(run->pins.risingEdges("PN1"), 0u) << "DATA at offset 0 masks every pin out";
  EXPECT_EQ(run->pins.at("PN2").size(), 2u) << "made an output, raised, and never lowered by PN0's writes";
  EXPECT_EQ(run->pins.levelAt("PN2", ms(1)), PinLevel::High);
  EXPECT_EQ(run->read32("risBefore"), 0x18u);
  EXPECT_EQ(run->read32("risAfter"), 0x10u) << "only PN3's edge cleared";
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

}  // namespace
}  // namespace tm4c::testing
