// The eeprom_store image: a settings store in EEPROM counting on across a
// reset and across runs, the write time seen on a pin, and a block's
// password locking it after a reset.
#include <gtest/gtest.h>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCycle = kPicosPerS / 16'000'000;

TEST(EepromStore, SettingsCountOnAndAPasswordLocksTheBlockAfterAReset) {
  const auto run = expectModesAgree("eeprom_store", [](ImageOnBoard& r) {
    r.board.runFor(ms(2));
    EXPECT_EQ(r.read32("bootCount"), 1u);
    r.board.resetChip();
    r.board.runFor(ms(2));
  });
  EXPECT_EQ(run->read32("bootCount"), 2u);
  EXPECT_EQ(run->read32("lockedWriteStatus") & eeprom::EEDONE_NOPERM, eeprom::EEDONE_NOPERM);
  EXPECT_EQ(run->read32("lockedRead"), 0x0000AAAAu) << "reads go on while locked (EEPROT.PROT 0)";
  EXPECT_EQ(run->read32("wrongUnlock"), 0u);
  EXPECT_EQ(run->read32("rightUnlock"), 1u);
  EXPECT_EQ(run->read32("unlockedWriteStatus"), 0u);
  EXPECT_EQ(run->read32("protectedWord"), 0x0000CCCCu);
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();

  // One write per boot is timed on PN0: the write time and the poll around it.
  const auto writes = run->pins.highPulses("PN0");
  ASSERT_EQ(writes.size(), 2u);
  for (Picos width : writes) {
    EXPECT_GE(width, eeprom::kWordWriteTime);
    EXPECT_LE(width, eeprom::kWordWriteTime + 30 * kCycle);
  }
}

TEST(EepromStore, ASecondRunFromTheSavedEepromCountsOn) {
  ImageOnBoard first("eeprom_store");
  first.board.runFor(ms(2));
  BoardConfig again;
  again.eeprom = first.board.eepromContent();
  ImageOnBoard second("eeprom_store", again);
  second.board.runFor(ms(2));
  EXPECT_EQ(second.read32("bootCount"), 2u);
}

}  // namespace
}  // namespace tm4c::testing
