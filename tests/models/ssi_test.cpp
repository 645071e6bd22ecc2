// SSI's uDMA request lines by FIFO level and its transfer-complete status.
#include "periph/ssi.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/clock.h"
#include "core/scheduler.h"
#include "fake_guest_errors.h"
#include "run_events.h"

namespace tm4c {
namespace {

using namespace ssi;

constexpr uint32_t kSsi0Base = 0x40008000;
constexpr uint32_t kCr0Dss8 = 0x7;
constexpr uint32_t kDmaBoth = DMACTL_TXDMAE | DMACTL_RXDMAE;

class SsiTest : public ::testing::Test {
 protected:
  SsiTest() { ssi.onIrqChange = [this](bool level) { irq = level; }; }

  // `received` frames looped back into the receive FIFO, then `queued`
  // frames left waiting in the transmit FIFO with the module off.
  void fill(unsigned received, unsigned queued) {
    ssi.write(CPSR, 2);
    ssi.write(CR0, kCr0Dss8);
    ssi.write(CR1, CR1_LBM | CR1_SSE);
    for (unsigned i = 0; i < received; ++i) ssi.write(DR, i);
    testing::runEventsTo(clock, scheduler, clock.cycles() + 8 * 4 * kFifoDepth * 2);
    ssi.write(CR1, CR1_LBM);
    for (unsigned i = 0; i < queued; ++i) ssi.write(DR, i);
  }

  SystemClock clock{16'000'000};
  Scheduler scheduler{clock};
  testing::RecordingGuestErrors errors;
  Ssi ssi{"SSI0", kSsi0Base, clock, scheduler, errors};
  bool irq = false;
};

// The transmitter asks for a single transfer while its FIFO is not full and
// a burst at 4 or fewer entries; the receiver for a single transfer with any
// entry and a burst at 4 or more.
struct DmaLevelCase {
  const char* name;
  unsigned queued, received;
  bool txSingle, txBurst, rxSingle, rxBurst;
};

class SsiDmaLevels : public SsiTest, public ::testing::WithParamInterface<DmaLevelCase> {};

TEST_P(SsiDmaLevels, RequestsFollowTheFifoLevels) {
  const DmaLevelCase& c = GetParam();
  fill(c.received, c.queued);
  ASSERT_EQ((ssi.peek(SR) & SR_RNE) != 0, c.received > 0);
  unsigned changes = 0;
  ssi.onDmaRequestChange = [&changes] { ++changes; };
  ssi.write(DMACTL, kDmaBoth);
  const Ssi::DmaRequest tx = ssi.dmaRequest(true), rx = ssi.dmaRequest(false);
  EXPECT_EQ(tx.single, c.txSingle);
  EXPECT_EQ(tx.burst, c.txBurst);
  EXPECT_EQ(rx.single, c.rxSingle);
  EXPECT_EQ(rx.burst, c.rxBurst);
  EXPECT_EQ(changes, 1u) << "enabling the requests announces the lines";
  ssi.write(DMACTL, 0);
  EXPECT_FALSE(ssi.dmaRequest(true).single || ssi.dmaRequest(false).single) << "DMACTL clear: no requests";
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

INSTANTIATE_TEST_SUITE_P(
    SsiDma, SsiDmaLevels,
    ::testing::Values(DmaLevelCase{"Empty", 0, 0, true, true, false, false},
                      DmaLevelCase{"AtHalf", 4, 4, true, true, true, true},
                      DmaLevelCase{"PastHalf", 5, 3, true, false, true, false},
                      DmaLevelCase{"Full", 8, 8, false, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SsiTest, DmaCompletionSetsItsRawStatusAndInterruptUntilCleared) {
  ssi.write(IM, INT_DMATX | INT_DMARX);
  for (const auto& [transmit, bit] : {std::pair(true, INT_DMATX), std::pair(false, INT_DMARX)}) {
    ssi.dmaDone(transmit);
    EXPECT_EQ(ssi.peek(RIS) & (INT_DMATX | INT_DMARX), bit);
    EXPECT_EQ(ssi.peek(MIS), bit);
    EXPECT_TRUE(irq);
    ssi.write(ICR, bit);
    EXPECT_EQ(ssi.peek(RIS) & bit, 0u);
    EXPECT_FALSE(irq);
  }
}

}  // namespace
}  // namespace tm4c
