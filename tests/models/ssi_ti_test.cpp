#include "periph/ssi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_guest_errors.h"
#include "run_events.h"

namespace tm4c {
namespace {

using namespace ssi;

// SSI0 alone on a 16 MHz clock: every change of its clock, frame and
// transmit lines, with the cycle it happened at.
class SsiTiTest : public ::testing::Test {
 protected:
  SsiTiTest() {
    watch(ssi.clk(), 'c');
    watch(ssi.fss(), 'f');
    watch(ssi.dat0(), 'd');
  }
  void watch(Wire& wire, char name) {
    wire.onChange([this, name](bool level) {
      changes.push_back(std::string(1, name) + (level ? "1@" : "0@") + std::to_string(clock.cycleAt(scheduler.now())));
    });
  }
  // `bits`-bit TI frames, a bit period of 2 x `half` cycles, looped back.
  void configureTi(unsigned bits, unsigned half) {
    ssi.write(CR0, (bits - 1) | CR0_FRF_TI | ((half - 1) << CR0_SCR_SHIFT));
    ssi.write(CPSR, 2);
    ssi.write(CR1, CR1_SSE | CR1_LBM);
  }
  std::vector<std::string> changesOf(char name) const {
    std::vector<std::string> out;
    for (const std::string& c : changes)
      if (c[0] == name) out.push_back(c);
    return out;
  }

  SystemClock clock{16'000'000};
  Scheduler scheduler{clock};
  testing::RecordingGuestErrors errors;
  Ssi ssi{"SSI0", 0x40008000, clock, scheduler, errors};
  std::vector<std::string> changes;
};

// A 4-bit frame 0b1010, bit period 4 cycles: the sync period with SSInFss
// high, then a bit on each rising edge; the frame reaches the receive FIFO
// a bit period after the LSB began.
TEST_F(SsiTiTest, TiFrameHasItsSyncPeriodAndBitsOnRisingEdges) {
  configureTi(4, 2);
  EXPECT_EQ(changes, std::vector<std::string>{"f0@0"}) << "the frame signal idles low in the TI format";
  changes.clear();
  ssi.write(DR, 0b1010);
  testing::runEventsTo(clock, scheduler, 30);
  EXPECT_EQ(changesOf('f'), (std::vector<std::string>{"f1@0", "f0@4"}));
  EXPECT_EQ(changesOf('c'), (std::vector<std::string>{"c1@0", "c0@2", "c1@4", "c0@6", "c1@8", "c0@10", "c1@12",
                                                       "c0@14", "c1@16", "c0@18"}));
  EXPECT_EQ(changesOf('d'), (std::vector<std::string>{"d1@4", "d0@8", "d1@12", "d0@16"}));
  EXPECT_EQ(ssi.read(DR), 0b1010u);
  EXPECT_EQ(ssi.read(SR) & SR_BSY, 0u);
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

// Back to back: the next frame's sync is the LSB's period of the one
// before, and its MSB follows at once.
TEST_F(SsiTiTest, TiFramesBackToBackShareTheLastBitPeriodWithTheSync) {
  configureTi(4, 2);
  changes.clear();
  ssi.write(DR, 0b0001);
  ssi.write(DR, 0b1000);
  testing::runEventsTo(clock, scheduler, 15);
  EXPECT_EQ(ssi.read(SR) & SR_RNE, 0u) << "nothing received before the first frame's end";
  testing::runEventsTo(clock, scheduler, 50);
  EXPECT_EQ(changesOf('f'), (std::vector<std::string>{"f1@0", "f0@4", "f1@16", "f0@20"}));
  EXPECT_EQ(changesOf('d'), (std::vector<std::string>{"d1@16", "d0@24"}));
  EXPECT_EQ(ssi.read(DR), 0b0001u);
  EXPECT_EQ(ssi.read(DR), 0b1000u);
  EXPECT_EQ(changesOf('c').back(), "c0@34") << "the second frame's LSB falls 16 cycles after the first's";
}

}  // namespace
}  // namespace tm4c
