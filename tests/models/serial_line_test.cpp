#include "periph/serial_line.h"

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/scheduler.h"
#include "core/wire.h"

namespace tm4c {
namespace {

TEST(SerialBitPeriod, EdgesAreExactMultiplesWithoutAccumulatedRounding) {
  BitPeriod bit = BitPeriod::ofBaud(4800);  // 208333333.33... ps
  EXPECT_EQ(bit.edge(0, 1), 208'333'333u);
  EXPECT_EQ(bit.edge(0, 3), 625'000'000u);
  EXPECT_EQ(bit.edge(0, 4800), kPicosPerS);
  EXPECT_EQ(bit.middle(1000, 0), 1000 + 104'166'666u);
  EXPECT_EQ(BitPeriod::ofPicos(8'680'000).edge(5, 10), 5 + 86'800'000u);
}

TEST(SerialBitPeriod, SkewIsAnExactRatioOfTheNominalRate) {
  BitPeriod nominal = BitPeriod::ofBaud(4800);
  // 3 % fast: 103 skewed bits last exactly as long as 100 nominal ones.
  EXPECT_EQ(nominal.withSkewPpm(30'000).edge(0, 103), nominal.edge(0, 100));
  EXPECT_EQ(nominal.withSkewPpm(-30'000).edge(0, 97), nominal.edge(0, 100));
  EXPECT_EQ(nominal.withSkewPpm(30'000).withSkewPpm(0).edge(0, 7), nominal.edge(0, 7));
}

TEST(SerialBitPeriod, NonsenseRatesAreRejected) {
  EXPECT_THROW(BitPeriod::ofBaud(0), std::invalid_argument);
  EXPECT_THROW(BitPeriod::ofBaud(-9600), std::invalid_argument);
  EXPECT_THROW(BitPeriod::ofPicos(0), std::invalid_argument);
  EXPECT_THROW(BitPeriod::ofBaud(9600).withSkewPpm(-1'000'000), std::invalid_argument);
}

class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wire.onChange([this](bool level) { edges.push_back({scheduler.now(), level}); });
  }
  void runUntil(Picos t) {
    uint64_t cycle = clock.cycleAt(t);
    if (cycle > clock.cycles()) clock.advance(cycle - clock.cycles());
    scheduler.runDue(t);
  }

  struct Edge {
    Picos time;
    bool level;
  };
  SystemClock clock{120'000'000};
  Scheduler scheduler{clock};
  Wire wire;
  std::vector<Edge> edges;
};

struct RateCase {
  const char* name;
  BitPeriod bit;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class SerialLineRate : public SerialLineTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SerialLineRate, ReceiverDecodesWhatTransmitterSendsWithStartTimes) {
  BitPeriod bit = GetParam().bit;
  SerialTransmitter tx(scheduler, wire);
  SerialReceiver rx(scheduler, wire, bit);
  const std::vector<uint8_t> sent = {0x00, 0xFF, 0x55, 0x80, 0x01};
  Picos start = 3 * kPicosPerUs;

  Picos end = tx.send(sent, {bit, start, {4}});
  EXPECT_EQ(end, bit.edge(start, 50));
  runUntil(end + bit.edge(0, 5));

  ASSERT_EQ(rx.received().size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(rx.received()[i].value, sent[i]) << i;
    EXPECT_EQ(rx.received()[i].startBit, bit.edge(start, 10 * i)) << i;
    EXPECT_EQ(rx.received()[i].framingError, i == 4) << i;
  }
  EXPECT_TRUE(wire.level());  // released after the low stop bit
  ASSERT_FALSE(edges.empty());
  EXPECT_EQ(edges.back().time, end);
}

INSTANTIATE_TEST_SUITE_P(
    SerialRates, SerialLineRate,
    ::testing::Values(RateCase{"Baud4800", BitPeriod::ofBaud(4800)},
                      RateCase{"Baud115200", BitPeriod::ofBaud(115200)},
                      RateCase{"ExactMicrosecond", BitPeriod::ofPicos(kPicosPerUs)},
                      RateCase{"Baud9600ThreePercentSlow",
                               BitPeriod::ofBaud(9600).withSkewPpm(-30'000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialLineTest, QueuedSendsFollowBackToBackAndNeverOverlap) {
  BitPeriod bit = BitPeriod::ofBaud(9600);
  SerialTransmitter tx(scheduler, wire);
  SerialReceiver rx(scheduler, wire, bit);
  Picos first = tx.send({'a', 'b'}, {bit});
  Picos second = tx.send({'c'}, {bit, 0});  // asked for the past: follows what is queued
  EXPECT_EQ(second, bit.edge(first, 10));
  runUntil(second + bit.edge(0, 1));

  EXPECT_EQ(rx.bytes(), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(rx.received()[2].startBit, first);
}

TEST_F(SerialLineTest, LowStopBitRunsStraightIntoFollowingStartBit) {
  BitPeriod bit = BitPeriod::ofBaud(9600);
  SerialTransmitter tx(scheduler, wire);
  Picos first = tx.send({0xFF}, {bit, std::nullopt, {0}});
  tx.send({0xFE}, {bit});
  runUntil(tx.idleAt());

  // 0xFF: start low, eight high, stop low; 0xFE: start low, one low data bit.
  ASSERT_GE(edges.size(), 4u);
  EXPECT_EQ(edges[0].time, 0u);
  EXPECT_EQ(edges[1].time, bit.edge(0, 1));
  EXPECT_FALSE(edges[2].level);
  EXPECT_EQ(edges[2].time, bit.edge(0, 9));
  EXPECT_TRUE(edges[3].level);
  EXPECT_EQ(edges[3].time, bit.edge(first, 2));
}

TEST_F(SerialLineTest, BreakHoldsLineLowForItsDurationAndDecodesAsFramingError) {
  BitPeriod bit = BitPeriod::ofBaud(9600);
  SerialTransmitter tx(scheduler, wire);
  SerialReceiver rx(scheduler, wire, bit);
  Picos start = kPicosPerMs;
  Picos released = tx.sendBreak(5 * kPicosPerMs, start);
  runUntil(released + kPicosPerMs);

  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].time, start);
  EXPECT_EQ(edges[1].time, start + 5 * kPicosPerMs);
  ASSERT_EQ(rx.received().size(), 1u);  // one break, not a run of zero characters
  EXPECT_EQ(rx.received()[0].value, 0);
  EXPECT_TRUE(rx.received()[0].framingError);
}

TEST_F(SerialLineTest, ReceiverIgnoresPulseShorterThanHalfABit) {
  BitPeriod bit = BitPeriod::ofBaud(9600);
  SerialTransmitter tx(scheduler, wire);
  SerialReceiver rx(scheduler, wire, bit);
  tx.sendBreak(bit.edge(0, 1) / 3, kPicosPerMs);
  runUntil(2 * kPicosPerMs);
  EXPECT_TRUE(rx.received().empty());
}

}  // namespace
}  // namespace tm4c
