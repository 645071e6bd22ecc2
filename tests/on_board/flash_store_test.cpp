// The flash_store image: a settings store kept across two runs, a
// bootloader's buffered update, and an erase refused by protection; the
// processor's fetches held while the bank pair it runs from is busy.
#include <gtest/gtest.h>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCycle = kPicosPerS / 16'000'000;
constexpr uint32_t kSettings = 0x00040000;

TEST(FlashStore, SettingsUpdateAndProtectionBehaveAsTheChipInBothModes) {
  const auto run = expectModesAgree("flash_store", [](ImageOnBoard& r) { r.board.runFor(ms(50)); });
  EXPECT_EQ(run->read32("erasedWord"), 0xFFFFFFFFu) << "flash the image does not fill reads erased";
  EXPECT_EQ(run->read32("bootCount"), 1u);
  EXPECT_EQ(run->read32("updateMismatches"), 0u);
  EXPECT_EQ(run->read32("updateStatus") & flash::FC_PRIS, flash::FC_PRIS);
  EXPECT_EQ(run->read32("overwriteStatus") & flash::FC_INVDRIS, flash::FC_INVDRIS);
  EXPECT_EQ(run->read32("overwritten"), 0xC0DE0000u & 0xFFFF00FFu) << "programming only clears bits";
  EXPECT_EQ(run->read32("violationStatus") & flash::FC_ARIS, flash::FC_ARIS) << "erase of a protected block";
  EXPECT_NE(run->read32("resetVectorBefore"), 0xFFFFFFFFu);
  EXPECT_EQ(run->read32("resetVectorAfter"), run->read32("resetVectorBefore"));
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();

  // The processor waits in the busy bank pair: each pin is high for the
  // operation's time plus the few instructions around it.
  const auto erase = run->pins.highPulses("PN0");
  ASSERT_EQ(erase.size(), 1u);
  EXPECT_GE(erase[0], flash::kPageEraseTime);
  EXPECT_LE(erase[0], flash::kPageEraseTime + 40 * kCycle);
  const auto program = run->pins.highPulses("PN1");
  ASSERT_EQ(program.size(), 1u);
  EXPECT_GE(program[0], flash::kWordProgramTime);
  EXPECT_LE(program[0], flash::kWordProgramTime + 40 * kCycle);
}

TEST(FlashStore, ASecondRunFromTheSavedFlashCountsOn) {
  ImageOnBoard first("flash_store");
  first.board.runFor(ms(50));
  BoardConfig again;
  again.flash = first.board.flashContent();
  ImageOnBoard second("flash_store", again);
  second.board.runFor(ms(50));
  EXPECT_EQ(second.read32("bootCount"), 2u);
  EXPECT_EQ(second.board.read32(kSettings + 4), 2u);
}

}  // namespace
}  // namespace tm4c::testing
