// The gpio_ahb image: a port moved to the AHB aperture and back, and the
// bus fault of the aperture it is not on.
#include <gtest/gtest.h>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

TEST(GpioAhb, APortAnswersOnlyAtTheApertureGpiohbctlSelects) {
  const auto run = expectModesAgree("gpio_ahb", [](ImageOnBoard& r) { r.board.runFor(ms(1)); });
  EXPECT_EQ(run->pins.highPulses("PF0").size(), 2u) << "pulsed through the AHB aperture";
  EXPECT_EQ(run->read32("busFaults"), 1u);
  EXPECT_EQ(run->pins.risingEdges("PF1"), 1u) << "raised once, through the APB, after the refused store";
  EXPECT_EQ(run->board.pin("PF1"), PinLevel::High);
  ASSERT_EQ(run->board.guestErrors().size(), 1u);
  EXPECT_NE(run->board.guestErrors()[0].find("bus fault: write to 0x40025008 (GPIOF is on the AHB (GPIOHBCTL bit 5 "
                                             "set): reach it at 0x4005D000)"),
            std::string::npos)
      << run->board.guestErrors()[0];
}

}  // namespace
}  // namespace tm4c::testing
