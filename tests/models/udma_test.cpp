#include "periph/udma.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/scheduler.h"
#include "fake_guest_errors.h"

namespace tm4c {
namespace {

using namespace udma;

constexpr uint32_t kHz = 16'000'000;
constexpr Picos kCycle = kPicosPerS / kHz;
constexpr uint32_t kRam = 0x20000000, kRamSize = 0x2000;
constexpr uint32_t kTable = kRam;  // the control table, 1 KiB aligned
constexpr uint32_t kData = kRam + 0x1000;

// SRAM and nothing else: every other address refuses the access.
class FakeBus : public BusMaster {
 public:
  bool read(uint32_t address, unsigned size, uint32_t& value, std::string& why) override {
    if (!inside(address, size, why)) return false;
    value = 0;
    std::memcpy(&value, &ram[address - kRam], size);
    return true;
  }
  bool write(uint32_t address, unsigned size, uint32_t value, std::string& why) override {
    if (!inside(address, size, why)) return false;
    std::memcpy(&ram[address - kRam], &value, size);
    return true;
  }
  std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize);

 private:
  static bool inside(uint32_t address, unsigned size, std::string& why) {
    if (address >= kRam && address + size <= kRam + kRamSize) return true;
    why = "nothing at " + std::to_string(address);
    return false;
  }
};

uint32_t control(uint32_t mode, uint32_t items, uint32_t arb, uint32_t size = 2, uint32_t dstInc = 2) {
  return dstInc << CHCTL_DSTINC_S | size << CHCTL_DSTSIZE_S | size << CHCTL_SRCINC_S | size << CHCTL_SRCSIZE_S |
         arb << CHCTL_ARBSIZE_S | (items - 1) << CHCTL_XFERSIZE_S | mode;
}

class UdmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    udma.onSoftwareDone = [this] { done.push_back(scheduler.now()); };
    udma.onErrorIrq = [this](bool level) { errorIrq = level; };
    udma.write(CFG, CFG_MASTEN);
    udma.write(CTLBASE, kTable);
  }
  uint32_t word(uint32_t address) const {
    uint32_t v = 0;
    std::memcpy(&v, &bus.ram[address - kRam], 4);
    return v;
  }
  void setWord(uint32_t address, uint32_t v) { std::memcpy(&bus.ram[address - kRam], &v, 4); }
  uint32_t structure(unsigned channel, bool alternate = false) const {
    return kTable + (alternate ? ALT_OFFSET : 0) + channel * STRUCTURE_SIZE;
  }
  // Channel `channel` copies `items` words from `from` to `to`.
  void setUp(unsigned channel, uint32_t from, uint32_t to, uint32_t ctl, bool alternate = false) {
    const unsigned items = ((ctl & CHCTL_XFERSIZE_M) >> CHCTL_XFERSIZE_S) + 1;
    const uint32_t at = structure(channel, alternate);
    setWord(at + SRCENDP, from + 4 * (items - 1));
    setWord(at + DSTENDP, (ctl >> CHCTL_DSTINC_S) == INC_NONE ? to : to + 4 * (items - 1));
    setWord(at + CHCTL, ctl);
  }
  void runFor(Picos d) {
    const Picos end = scheduler.now() + d;
    clock.advance(clock.cycleAt(end) - clock.cycles());
    scheduler.runDue(end);
  }

  SystemClock clock{kHz};
  Scheduler scheduler{clock};
  testing::RecordingGuestErrors errors;
  FakeBus bus;
  Udma udma{scheduler, bus, errors};
  std::vector<Picos> done;
  bool errorIrq = false;
};

TEST_F(UdmaTest, AutoRequestCopiesEverythingInRoundsOfItsArbitrationSize) {
  for (uint32_t i = 0; i < 10; ++i) setWord(kData + 4 * i, 0xC0DE0000 + i);
  setUp(30, kData, kData + 0x100, control(MODE_AUTO, 10, 2));
  udma.write(ENASET, 1u << 30);
  udma.write(SWREQ, 1u << 30);
  runFor(Picos(35) * kCycle);
  // Rounds of 4, 4 and 2 items: 12, 24 and 32 clocks.
  EXPECT_EQ(word(structure(30) + CHCTL), control(MODE_AUTO, 10, 2) & ~CHCTL_XFERMODE_M & ~CHCTL_XFERSIZE_M);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(word(kData + 0x100 + 4 * i), 0xC0DE0000 + i);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], Picos(12 + 12 + 8) * kCycle);
  EXPECT_EQ(udma.read(ENASET), 0u);
}

TEST_F(UdmaTest, TheControlWordCountsDownAfterEachRound) {
  setUp(30, kData, kData + 0x100, control(MODE_AUTO, 10, 2));
  udma.write(ENASET, 1u << 30);
  udma.write(SWREQ, 1u << 30);
  runFor(Picos(12) * kCycle);
  EXPECT_EQ(word(structure(30) + CHCTL), control(MODE_AUTO, 6, 2));
  runFor(Picos(12) * kCycle);
  EXPECT_EQ(word(structure(30) + CHCTL), control(MODE_AUTO, 2, 2));
}

// Two channels asking at once: the high-priority one first, else the lower
// number; each moves its 2 items in one round.
struct PriorityCase {
  const char* name;
  uint32_t prioset;
  unsigned first;
};

class UdmaPriority : public UdmaTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(UdmaPriority, ServesTheHighestPriorityFirst) {
  std::vector<unsigned> order;
  for (unsigned ch : {5u, 12u}) {
    setUp(ch, kData, kData + 0x100 + 16 * ch, control(MODE_AUTO, 2, 1));
    udma.connect(ch, 0, {"device", [] { return Udma::Request{}; }, [&order, ch] { order.push_back(ch); }});
  }
  udma.write(PRIOSET, GetParam().prioset);
  udma.write(CFG, 0);  // both requests wait for the master enable
  udma.write(ENASET, 1u << 5 | 1u << 12);
  udma.write(SWREQ, 1u << 5 | 1u << 12);
  udma.write(CFG, CFG_MASTEN);
  runFor(Picos(16) * kCycle);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(Arbitration, UdmaPriority,
                         ::testing::Values(PriorityCase{"LowerChannel", 0, 5}, PriorityCase{"HighPriority", 1u << 12, 12},
                                           PriorityCase{"BothHigh", 1u << 5 | 1u << 12, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A peripheral's requests: a burst moves 2^ARBSIZE items, a single one
// item; DMAUSEBURSTSET ignores single requests and DMAREQMASKSET all.
struct RequestCase {
  const char* name;
  Udma::Request request;
  uint32_t useburst, reqmask;
  unsigned itemsInFirstRound;
};

class UdmaRequests : public UdmaTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(UdmaRequests, APeripheralRequestMovesItsShare) {
  const RequestCase& c = GetParam();
  setUp(9, kData, kData + 0x100, control(MODE_BASIC, 8, 2, 2, INC_NONE));
  // The device asks once: at the arbitration after DMAENASET.
  int polls = 0;
  udma.connect(9, 0, {"device", [&] { return polls++ ? Udma::Request{} : c.request; }, [] {}});
  udma.write(USEBURSTSET, c.useburst);
  udma.write(REQMASKSET, c.reqmask);
  udma.write(ENASET, 1u << 9);
  runFor(Picos(100) * kCycle);
  EXPECT_EQ(word(structure(9) + CHCTL), control(MODE_BASIC, 8 - c.itemsInFirstRound, 2, 2, INC_NONE));
}

INSTANTIATE_TEST_SUITE_P(Requests, UdmaRequests,
                         ::testing::Values(RequestCase{"Burst", {true, true}, 0, 0, 4},
                                           RequestCase{"Single", {true, false}, 0, 0, 1},
                                           RequestCase{"SingleUnderUseburst", {true, false}, 1u << 9, 0, 0},
                                           RequestCase{"Masked", {true, true}, 0, 1u << 9, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UdmaTest, MemoryScatterGatherRunsEachTaskFromTheList) {
  // Two tasks in a list at kData + 0x200: copy 2 words A -> B (returning to
  // the list), then 3 words C -> D (auto-request, the last).
  const uint32_t list = kData + 0x200, a = kData, b = kData + 0x40, c = kData + 0x80, d = kData + 0xC0;
  for (uint32_t i = 0; i < 3; ++i) {
    setWord(a + 4 * i, 0xAA00 + i);
    setWord(c + 4 * i, 0xCC00 + i);
  }
  const uint32_t tasks[8] = {a + 4, b + 4, control(MODE_MEM_SG_ALT, 2, 1), 0, c + 8, d + 8, control(MODE_AUTO, 3, 2), 0};
  for (uint32_t i = 0; i < 8; ++i) setWord(list + 4 * i, tasks[i]);
  setWord(structure(30) + SRCENDP, list + 28);
  setWord(structure(30) + DSTENDP, structure(30, true) + 12);
  setWord(structure(30) + CHCTL, control(MODE_MEM_SG, 8, 2));
  udma.write(ENASET, 1u << 30);
  udma.write(SWREQ, 1u << 30);
  runFor(Picos(200) * kCycle);
  EXPECT_EQ(word(b), 0xAA00u);
  EXPECT_EQ(word(b + 4), 0xAA01u);
  EXPECT_EQ(word(b + 8), 0u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(word(d + 4 * i), 0xCC00 + i);
  EXPECT_EQ(done.size(), 1u);
  EXPECT_EQ(udma.read(ENASET), 0u);
  EXPECT_EQ(udma.read(ALTSET), 1u << 30);
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

TEST_F(UdmaTest, AnUnreachableSourceIsABusError) {
  setWord(structure(30) + SRCENDP, 0x30000000);
  setWord(structure(30) + DSTENDP, kData);
  setWord(structure(30) + CHCTL, control(MODE_AUTO, 1, 0));
  udma.write(ENASET, 1u << 30);
  udma.write(SWREQ, 1u << 30);
  runFor(Picos(20) * kCycle);
  EXPECT_TRUE(errorIrq);
  EXPECT_EQ(udma.read(ERRCLR), ERRCLR_ERRCLR);
  EXPECT_EQ(udma.read(ENASET), 0u);
  EXPECT_TRUE(done.empty());
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("bus error"), std::string::npos) << errors.messages[0];
  udma.write(ERRCLR, ERRCLR_ERRCLR);
  EXPECT_FALSE(errorIrq);
}

TEST_F(UdmaTest, ARequestOnAStoppedStructureDisablesTheChannelAndSaysWhy) {
  setUp(30, kData, kData + 0x100, control(MODE_STOP, 1, 0));
  udma.write(ENASET, 1u << 30);
  udma.write(SWREQ, 1u << 30);
  runFor(Picos(20) * kCycle);
  EXPECT_EQ(udma.read(ENASET), 0u);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("stop mode"), std::string::npos) << errors.messages[0];
}

TEST_F(UdmaTest, RegistersAtReset) {
  udma.reset();
  EXPECT_EQ(udma.read(STAT), STAT_DMACHANS);
  EXPECT_EQ(udma.read(ALTBASE), ALT_OFFSET);
  EXPECT_EQ(udma.read(PERIPH_ID0), 0x30u);
  EXPECT_EQ(udma.read(PCELL_ID3), 0xB1u);
  udma.write(CHMAP0 + 4, 0x00000010);  // channel 9 at encoding 1
  EXPECT_EQ(udma.read(CHASGN), 1u << 9);
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

}  // namespace
}  // namespace tm4c
