#include "periph/flash_ctl.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_guest_errors.h"
#include "run_events.h"

namespace tm4c {
namespace {

using namespace flash;

// The controller over a word array, on a 16 MHz clock, with the fetch holds
// it asks for recorded.
class FlashControllerTest : public ::testing::Test {
 protected:
  FlashControllerTest() {
    controller.onBusy = [this](uint32_t from, uint32_t to, Picos until) { holds.push_back({from, to, until}); };
    controller.reset();
  }
  void runFor(Picos duration) { testing::runEventsTo(clock, scheduler, clock.cycleAt(scheduler.now() + duration)); }
  void erasePage(uint32_t address) {
    controller.write(FMA, address);
    controller.write(FMC, (FIXED_KEY << FMC_WRKEY_SHIFT) | FMC_ERASE);
  }

  struct Hold {
    uint32_t from, to;
    Picos until;
  };
  SystemClock clock{16'000'000};
  Scheduler scheduler{clock};
  testing::RecordingGuestErrors errors;
  std::vector<uint32_t> words = std::vector<uint32_t>(kFlashSize / 4, 0x12345678);
  FlashController controller{scheduler,
                             {[this](uint32_t a) { return words[a / 4]; },
                              [this](uint32_t a, uint32_t w) { words[a / 4] = w; }},
                             errors};
  std::vector<Hold> holds;
};

TEST_F(FlashControllerTest, AnEraseEndsAfterItsTimeAndFlagsCompletion) {
  erasePage(0x40000);
  runFor(kPageEraseTime - kPicosPerUs);
  EXPECT_EQ(words[0x40000 / 4], 0x12345678u);
  EXPECT_NE(controller.peek(FMC) & FMC_ERASE, 0u);
  runFor(kPicosPerUs);
  EXPECT_EQ(words[0x40000 / 4], 0xFFFFFFFFu);
  EXPECT_EQ(words[(0x40000 + kEraseBlock) / 4], 0x12345678u);
  EXPECT_EQ(controller.peek(FCRIS) & FC_PRIS, FC_PRIS);
  EXPECT_EQ(controller.peek(FMC), 0u);
}

// A system reset during an erase: the page keeps its data, nothing
// completes later, fetches are released, and the controller takes a new
// command at once.
TEST_F(FlashControllerTest, AResetCutsAnOperationShort) {
  erasePage(0x40000);
  runFor(kPageEraseTime / 2);
  controller.reset();
  ASSERT_EQ(holds.size(), 2u);
  EXPECT_EQ(holds[1].until, scheduler.now()) << "fetches go on from the reset";
  runFor(kPageEraseTime);
  EXPECT_EQ(words[0x40000 / 4], 0x12345678u);
  EXPECT_EQ(controller.peek(FCRIS), 0u);
  EXPECT_EQ(controller.peek(FMC), 0u);
  erasePage(0x44000);
  runFor(kPageEraseTime);
  EXPECT_EQ(words[0x44000 / 4], 0xFFFFFFFFu);
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

}  // namespace
}  // namespace tm4c
