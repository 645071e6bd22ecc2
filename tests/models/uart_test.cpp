#include "periph/uart.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/scheduler.h"
#include "fake_guest_errors.h"
#include "periph/serial_line.h"

namespace tm4c {
namespace {

constexpr uint32_t kUart0Base = 0x4000C000;
constexpr uint32_t kUart2Base = 0x4000E000;
constexpr uint32_t kLcrh8N1Fifo = 0x70;  // WLEN 8 bits, FEN
constexpr uint32_t kLcrh8N1Holding = 0x60;
constexpr uint32_t kEnable = Uart::CTL_UARTEN | Uart::CTL_TXE | Uart::CTL_RXE;

struct Edge {
  Picos time;
  bool level;
};

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uart.onTransmitStart = [this](uint8_t byte, Picos t) { starts.push_back({byte, t}); };
    uart.onIrqChange = [this](bool level) { irqChanges.push_back({scheduler.now(), level}); };
    uart.tx().onChange([this](bool level) { txEdges.push_back({scheduler.now(), level}); });
  }

  // 4800 baud at 120 MHz: 120e6 / (16 x 4800) = 1562.5.
  void configure(uint32_t lcrh = kLcrh8N1Fifo, uint32_t ctl = kEnable) {
    uart.write(Uart::IBRD, 1562);
    uart.write(Uart::FBRD, 32);
    uart.write(Uart::LCRH, lcrh);
    uart.write(Uart::CTL, ctl);
  }

  void runUntil(Picos t) {
    uint64_t cycle = clock.cycleAt(t);
    if (cycle > clock.cycles()) clock.advance(cycle - clock.cycles());
    scheduler.runDue(t);
  }
  void runFor(Picos d) { runUntil(scheduler.now() + d); }
  // `n` bit periods at 4800 baud after `start`; n may be fractional.
  static Picos after(Picos start, double n) {
    return start + static_cast<Picos>(std::llround(n * kBitPicos));
  }
  std::vector<uint32_t> drain() {
    std::vector<uint32_t> values;
    for (int i = 0; i < 32 && !(uart.read(Uart::FR) & Uart::FR_RXFE); ++i)
      values.push_back(uart.read(Uart::DR));
    return values;
  }
  int irqRises() const {
    int n = 0;
    for (const Edge& e : irqChanges) n += e.level;
    return n;
  }

  static constexpr double kBitPicos = 1e12 / 4800;
  SystemClock clock{120'000'000};
  Scheduler scheduler{clock};
  testing::RecordingGuestErrors errors;
  Uart uart{"UART0", kUart0Base, scheduler, errors};
  const BitPeriod bit = BitPeriod::ofBaud(4800);
  SerialTransmitter sender{scheduler, uart.rx()};
  SerialReceiver line{scheduler, uart.tx(), BitPeriod::ofBaud(4800)};
  std::vector<std::pair<uint8_t, Picos>> starts;
  std::vector<Edge> irqChanges;
  std::vector<Edge> txEdges;
};

// --- Bit timing --------------------------------------------------------------

struct BitTimeCase {
  const char* name;
  uint32_t hz;
  uint32_t ibrd;
  uint32_t fbrd;
  bool hse;
  double baud;       // the nominal rate the divisor was chosen for
  double bitPicos;   // the exact period the divisor gives
};

void PrintTo(const BitTimeCase& c, std::ostream* os) { *os << c.name; }

class UartBitTime : public UartTest, public ::testing::WithParamInterface<BitTimeCase> {};

TEST_P(UartBitTime, CharacterTakesTenExactBitTimesAndDecodesBack) {
  const BitTimeCase& c = GetParam();
  clock.setHz(c.hz);
  SerialReceiver observer(scheduler, uart.tx(), BitPeriod::ofBaud(c.baud));
  uart.write(Uart::IBRD, c.ibrd);
  uart.write(Uart::FBRD, c.fbrd);
  uart.write(Uart::LCRH, kLcrh8N1Fifo);
  uart.write(Uart::IM, Uart::INT_TX);
  uart.write(Uart::CTL, kEnable | Uart::CTL_EOT | (c.hse ? Uart::CTL_HSE : 0));

  uart.write(Uart::DR, 0x55);  // 0 1010101 0 1: every bit boundary is an edge
  runFor(static_cast<Picos>(12 * c.bitPicos));

  ASSERT_EQ(starts.size(), 1u);
  Picos start = starts[0].second;
  ASSERT_EQ(txEdges.size(), 10u);
  for (size_t k = 0; k < txEdges.size(); ++k) {
    EXPECT_NEAR(double(txEdges[k].time - start), k * c.bitPicos, 1.0) << "edge " << k;
    EXPECT_EQ(txEdges[k].level, k % 2 == 1) << "edge " << k;
  }
  ASSERT_EQ(irqChanges.size(), 1u);  // end of transmission: the last stop bit has left
  EXPECT_NEAR(double(irqChanges[0].time - start), 10 * c.bitPicos, 1.0);
  ASSERT_EQ(observer.bytes(), std::vector<uint8_t>{0x55});
  EXPECT_FALSE(observer.received()[0].framingError);
}

INSTANTIATE_TEST_SUITE_P(
    UartDivisors, UartBitTime,
    ::testing::Values(
        BitTimeCase{"Baud4800At120MHz", 120'000'000, 1562, 32, false, 4800, 1e12 / 4800},
        // 16 x (65 + 7/64) cycles of 120 MHz
        BitTimeCase{"Baud115200At120MHz", 120'000'000, 65, 7, false, 115200, 8'681'250},
        BitTimeCase{"Baud115200At120MHzHighSpeed", 120'000'000, 130, 14, true, 115200, 8'681'250},
        // 16 x (8 + 44/64) cycles of 16 MHz
        BitTimeCase{"Baud115200At16MHz", 16'000'000, 8, 44, false, 115200, 8'687'500}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Frame format --------------------------------------------------------------

struct FrameCase {
  const char* name;
  uint32_t lcrh;
  uint8_t data;
  const char* levels;  // the line in the middle of each bit, start bit first
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class UartFrame : public UartTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(UartFrame, LineCarriesStartDataParityAndStopBitsAsLcrhSelects) {
  const FrameCase& c = GetParam();
  configure(c.lcrh, kEnable | Uart::CTL_EOT);
  uart.write(Uart::DR, c.data);
  Picos start = starts.at(0).second;
  std::string seen;
  size_t length = std::string(c.levels).size();
  for (size_t k = 0; k < length; ++k) {
    runUntil(bit.middle(start, k));
    seen += uart.tx().level() ? '1' : '0';
  }
  EXPECT_EQ(seen, c.levels);
  runUntil(after(start, length - 0.01));
  EXPECT_FALSE(uart.read(Uart::RIS) & Uart::INT_TX);
  runUntil(after(start, length + 0.01));
  EXPECT_TRUE(uart.read(Uart::RIS) & Uart::INT_TX) << "the frame is " << length << " bits";
  EXPECT_TRUE(uart.tx().level());
}

INSTANTIATE_TEST_SUITE_P(
    UartFormats, UartFrame,
    ::testing::Values(
        FrameCase{"EightNoneOne", 0x70, 0x55, "0101010101"},
        // WLEN 7, PEN, EPS, STP2: 0x41 has two ones, even parity sends 0
        FrameCase{"SevenEvenTwo", 0x5E, 0x41, "01000001011"},
        // WLEN 5 keeps the low five bits; five ones, odd parity sends 0
        FrameCase{"FiveOddOne", 0x12, 0xFF, "01111101"},
        // WLEN 6, PEN, SPS with EPS clear: the parity bit is always 1
        FrameCase{"SixStickOne", 0xB2, 0x2A, "001010111"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Transmit interrupt ------------------------------------------------------------

TEST_F(UartTest, EndOfTransmissionInterruptWaitsForLastStopBitOfLastCharacter) {
  configure(kLcrh8N1Fifo, kEnable | Uart::CTL_EOT);
  uart.write(Uart::IM, Uart::INT_TX);
  uart.write(Uart::DR, 'O');
  uart.write(Uart::DR, 'K');
  Picos start = starts.at(0).second;

  runUntil(after(start, 19.99));
  EXPECT_EQ(irqRises(), 0);
  runUntil(after(start, 25));
  EXPECT_EQ(irqRises(), 1);
  EXPECT_NEAR(double(irqChanges.at(0).time - start), 20 * kBitPicos, 1.0);
  EXPECT_EQ(line.bytes(), (std::vector<uint8_t>{'O', 'K'}));

  uart.write(Uart::ICR, Uart::INT_TX);
  EXPECT_FALSE(uart.irq());
}

struct TxTriggerCase {
  const char* name;
  uint32_t lcrh;
  uint32_t ifls;
  size_t charactersStarted;  // when the interrupt rises, from a full FIFO
};

void PrintTo(const TxTriggerCase& c, std::ostream* os) { *os << c.name; }

class UartTxTrigger : public UartTest, public ::testing::WithParamInterface<TxTriggerCase> {};

TEST_P(UartTxTrigger, TransmitInterruptRisesOnceAsFifoFallsThroughTrigger) {
  const TxTriggerCase& c = GetParam();
  configure(c.lcrh, 0);
  uart.write(Uart::IFLS, c.ifls);
  uart.write(Uart::IM, Uart::INT_TX);
  size_t depth = (c.lcrh & Uart::LCRH_FEN) ? 16 : 1;
  for (size_t i = 0; i < depth; ++i) uart.write(Uart::DR, 'a' + i);
  std::vector<size_t> startedAtIrq;
  uart.onIrqChange = [&](bool level) {
    if (!level) return;
    startedAtIrq.push_back(starts.size());
    scheduler.after(0, [&] { uart.write(Uart::ICR, Uart::INT_TX); });  // the handler
  };

  uart.write(Uart::CTL, kEnable);
  runFor(static_cast<Picos>(10 * 17 * kBitPicos));

  EXPECT_EQ(startedAtIrq, std::vector<size_t>{c.charactersStarted});
  EXPECT_EQ(starts.size(), depth);
}

INSTANTIATE_TEST_SUITE_P(
    UartTxLevels, UartTxTrigger,
    ::testing::Values(TxTriggerCase{"OneEighth", kLcrh8N1Fifo, 0x0, 14},
                      TxTriggerCase{"OneQuarter", kLcrh8N1Fifo, 0x1, 12},
                      TxTriggerCase{"OneHalf", kLcrh8N1Fifo, 0x2, 8},
                      TxTriggerCase{"ThreeQuarters", kLcrh8N1Fifo, 0x3, 4},
                      TxTriggerCase{"SevenEighths", kLcrh8N1Fifo, 0x4, 2},
                      TxTriggerCase{"HoldingRegisterEmpties", kLcrh8N1Holding, 0x2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// FIFO-level mode: the transmit source is cleared by ICR, or by writing the
// FIFO back above its trigger; a write that leaves it at the trigger does not.
TEST_F(UartTest, FillingTheFifoAboveTheTriggerClearsTheTransmitInterruptAsIcrDoes) {
  for (bool byIcr : {false, true}) {
    uart.reset();
    configure();
    uart.write(Uart::IM, Uart::INT_TX);
    for (int i = 0; i < 10; ++i) uart.write(Uart::DR, 'a' + i);  // 9 queued, one shifting
    runFor(static_cast<Picos>(10.5 * kBitPicos));                // 8 queued: at the 1/2 trigger
    ASSERT_TRUE(uart.irq());

    if (byIcr) {
      uart.write(Uart::ICR, Uart::INT_TX);
    } else {
      runFor(static_cast<Picos>(10 * kBitPicos));  // 7 queued
      uart.write(Uart::DR, 'x');                    // 8 queued: at the trigger, not above
      EXPECT_TRUE(uart.irq());
      uart.write(Uart::DR, 'y');  // 9 queued: above the trigger
    }
    EXPECT_FALSE(uart.read(Uart::RIS) & Uart::INT_TX) << (byIcr ? "ICR" : "DR write");
    EXPECT_FALSE(uart.irq());
  }
}

TEST_F(UartTest, WithTheFifoOffEveryDataWriteClearsTheTransmitInterrupt) {
  configure(kLcrh8N1Holding);
  uart.write(Uart::IM, Uart::INT_TX);
  uart.write(Uart::DR, 'a');  // straight into the shift register: the holding register is empty
  ASSERT_TRUE(uart.irq());
  uart.write(Uart::DR, 'b');  // waits in the holding register
  EXPECT_FALSE(uart.irq());
}

// EOTRIS (bit 11) rises at every end of transmission; TXRIS joins it only in
// end-of-transmission mode. Both clear through ICR.
TEST_F(UartTest, EndOfTransmissionStatusRisesWhenTheLastStopBitLeavesInEitherMode) {
  for (bool eotMode : {false, true}) {
    uart.reset();
    configure(kLcrh8N1Fifo, kEnable | (eotMode ? Uart::CTL_EOT : 0));
    uart.write(Uart::IM, Uart::INT_EOT);
    uart.write(Uart::DR, 'O');
    uart.write(Uart::DR, 'K');
    const Picos start = starts.back().second;  // of 'O'
    runUntil(after(start, 19.99));
    EXPECT_EQ(uart.read(Uart::RIS) & Uart::INT_EOT, 0u) << "'K' still on the line";
    runUntil(after(start, 20.01));
    EXPECT_EQ(uart.read(Uart::RIS) & (Uart::INT_EOT | Uart::INT_TX),
              eotMode ? Uart::INT_EOT | Uart::INT_TX : Uart::INT_EOT)
        << "EOT mode " << eotMode;
    EXPECT_EQ(uart.read(Uart::MIS), Uart::INT_EOT);
    EXPECT_TRUE(uart.irq());
    uart.write(Uart::ICR, Uart::INT_EOT);
    EXPECT_EQ(uart.read(Uart::RIS) & Uart::INT_EOT, 0u);
    EXPECT_FALSE(uart.irq());
  }
}

// --- Flags, FIFOs, enable ----------------------------------------------------------

struct DepthCase {
  const char* name;
  uint32_t lcrh;
  size_t depth;
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class UartDepth : public UartTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(UartDepth, FlagsShowFifosFillingAndEmptying) {
  const DepthCase& c = GetParam();
  configure(c.lcrh, Uart::CTL_RXE);  // transmitter held while the FIFO fills
  EXPECT_EQ(uart.read(Uart::FR), Uart::FR_TXFE | Uart::FR_RXFE);

  for (size_t i = 0; i < c.depth; ++i) uart.write(Uart::DR, 'a' + i);
  EXPECT_EQ(uart.read(Uart::FR), Uart::FR_BUSY | Uart::FR_TXFF | Uart::FR_RXFE);
  uart.write(Uart::DR, 'z');
  EXPECT_EQ(uart.counters().txDropped, 1u);

  uart.write(Uart::CTL, kEnable);
  runFor(static_cast<Picos>(5 * kBitPicos));
  EXPECT_EQ(uart.read(Uart::FR) & (Uart::FR_BUSY | Uart::FR_TXFF), Uart::FR_BUSY);
  runFor(static_cast<Picos>(10 * c.depth * kBitPicos));
  EXPECT_EQ(uart.read(Uart::FR), Uart::FR_TXFE | Uart::FR_RXFE);
  EXPECT_EQ(uart.counters().transmitted, c.depth);

  std::vector<uint8_t> bytes(c.depth, 0x42);
  runUntil(sender.send(bytes, {bit}) + kPicosPerUs);
  EXPECT_EQ(uart.read(Uart::FR), Uart::FR_TXFE | Uart::FR_RXFF);
  EXPECT_EQ(drain().size(), c.depth);
  EXPECT_EQ(uart.read(Uart::FR), Uart::FR_TXFE | Uart::FR_RXFE);
}

INSTANTIATE_TEST_SUITE_P(UartModes, UartDepth,
                         ::testing::Values(DepthCase{"Fifo", kLcrh8N1Fifo, 16},
                                           DepthCase{"HoldingRegister", kLcrh8N1Holding, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartTest, DisablingMidCharacterLetsItFinishThenStops) {
  configure();
  uart.write(Uart::DR, 'A');
  uart.write(Uart::DR, 'B');
  runFor(static_cast<Picos>(5 * kBitPicos));
  uart.write(Uart::CTL, uart.read(Uart::CTL) & ~Uart::CTL_UARTEN);

  runFor(static_cast<Picos>(30 * kBitPicos));
  ASSERT_EQ(line.bytes(), std::vector<uint8_t>{'A'});
  EXPECT_FALSE(line.received()[0].framingError);
  EXPECT_TRUE(uart.tx().level());
  EXPECT_TRUE(uart.read(Uart::FR) & Uart::FR_BUSY);  // 'B' still waits

  uart.write(Uart::CTL, kEnable);
  runFor(static_cast<Picos>(11 * kBitPicos));
  EXPECT_EQ(line.bytes(), (std::vector<uint8_t>{'A', 'B'}));
}

TEST_F(UartTest, BreakHoldsTxLowAfterCurrentCharacter) {
  configure();
  uart.write(Uart::DR, 0xFF);
  uart.write(Uart::LCRH, kLcrh8N1Fifo | Uart::LCRH_BRK);
  runFor(static_cast<Picos>(5 * kBitPicos));
  EXPECT_TRUE(uart.tx().level());  // data bits of 0xFF, not the break
  runFor(static_cast<Picos>(10 * kBitPicos));
  EXPECT_FALSE(uart.tx().level());
  uart.write(Uart::LCRH, kLcrh8N1Fifo);
  EXPECT_TRUE(uart.tx().level());
}

TEST_F(UartTest, ZeroDivisorIsReportedAndStallsTransmitter) {
  uart.write(Uart::LCRH, kLcrh8N1Fifo);
  uart.write(Uart::CTL, kEnable);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("IBRD 0"), std::string::npos) << errors.messages[0];

  uart.write(Uart::DR, 'x');
  runFor(kPicosPerMs);
  EXPECT_TRUE(starts.empty());
  EXPECT_TRUE(uart.tx().level());
  EXPECT_TRUE(uart.read(Uart::FR) & Uart::FR_BUSY);
}

// --- Receiver ------------------------------------------------------------------

struct SkewCase {
  const char* name;
  int32_t ppm;
  bool intact;
};

void PrintTo(const SkewCase& c, std::ostream* os) { *os << c.name; }

class UartSkew : public UartTest, public ::testing::WithParamInterface<SkewCase> {};

TEST_P(UartSkew, ReceivesSenderWithinAFewPercentAndGarblesGrossMismatch) {
  const SkewCase& c = GetParam();
  configure();
  const std::vector<uint8_t> sent = {0x55, 0xA3, 0x0F, 0xF0, 0x81};
  runUntil(sender.send(sent, {bit.withSkewPpm(c.ppm)}) + 20 * bit.edge(0, 1));

  std::vector<uint8_t> data;
  uint32_t errorBits = 0;
  for (uint32_t value : drain()) {
    data.push_back(value & Uart::DR_DATA);
    errorBits |= value & ~Uart::DR_DATA;
  }
  bool intact = data == sent && errorBits == 0;
  EXPECT_EQ(intact, c.intact);
  if (c.intact) {
    EXPECT_EQ(uart.read(Uart::RIS) & (Uart::INT_FE | Uart::INT_OE), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(UartSenderClocks, UartSkew,
                         ::testing::Values(SkewCase{"ThreePercentSlow", -30000, true},
                                           SkewCase{"Exact", 0, true},
                                           SkewCase{"ThreePercentFast", 30000, true},
                                           SkewCase{"FifteenPercentSlow", -150000, false},
                                           SkewCase{"FifteenPercentFast", 150000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartTest, FramingErrorIsFlaggedInDataRisAndRsrForThatCharacterOnly) {
  configure();
  uart.write(Uart::IM, Uart::INT_FE);
  runUntil(sender.send({0x41}, {bit, std::nullopt, {0}}) + kPicosPerUs);
  EXPECT_TRUE(uart.irq());
  EXPECT_EQ(uart.read(Uart::DR), 0x41 | Uart::DR_FE);
  EXPECT_EQ(uart.read(Uart::RSR), Uart::RSR_FE);

  runUntil(sender.send({0x42}, {bit, sender.idleAt() + 5 * bit.edge(0, 1)}) + kPicosPerUs);
  EXPECT_EQ(drain(), std::vector<uint32_t>{0x42});
  EXPECT_EQ(uart.read(Uart::RSR), 0u);  // RSR describes the character last read
  EXPECT_EQ(uart.counters().framingErrors, 1u);
}

TEST_F(UartTest, BreakIsOneZeroCharacterWithBreakAndFramingError) {
  configure();
  Picos released = sender.sendBreak(30 * bit.edge(0, 1));
  runUntil(sender.send({0x5A}, {bit, released + 2 * bit.edge(0, 1)}) + kPicosPerUs);

  EXPECT_EQ(drain(), (std::vector<uint32_t>{Uart::DR_BE | Uart::DR_FE, 0x5A}));
  EXPECT_EQ(uart.read(Uart::RIS) & (Uart::INT_BE | Uart::INT_FE), Uart::INT_BE | Uart::INT_FE);
  EXPECT_EQ(uart.counters().breaks, 1u);
  EXPECT_EQ(uart.counters().framingErrors, 0u);
}

TEST_F(UartTest, SeventeenthCharacterOverrunsAndIsLost) {
  configure();
  std::vector<uint8_t> sent;
  for (uint8_t i = 0; i < 17; ++i) sent.push_back('a' + i);
  runUntil(sender.send(sent, {bit}) + kPicosPerUs);

  EXPECT_TRUE(uart.read(Uart::RIS) & Uart::INT_OE);
  EXPECT_EQ(uart.read(Uart::RSR), Uart::RSR_OE);
  std::vector<uint32_t> values = drain();
  ASSERT_EQ(values.size(), 16u);
  EXPECT_EQ(values[0], 'a' | Uart::DR_OE);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(values[i] & Uart::DR_DATA, 'a' + i);
  EXPECT_EQ(uart.counters().overruns, 1u);
  uart.write(Uart::ECR, 0);
  EXPECT_EQ(uart.read(Uart::RSR), 0u);
}

TEST_F(UartTest, ReceiveTimeoutRisesThirtyTwoBitsAfterLoneCharacterStopBit) {
  configure();
  uart.write(Uart::IM, Uart::INT_RT);
  Picos start = 10 * kPicosPerMs;
  sender.send({'1'}, {bit, start});
  Picos due = after(start, 9.5 + 32);  // stop bit sampled in its middle

  runUntil(due - kPicosPerUs);
  EXPECT_FALSE(uart.irq());
  EXPECT_FALSE(uart.read(Uart::RIS) & Uart::INT_RX);  // 1 character, below the 1/2 trigger
  runUntil(due + kPicosPerUs);
  EXPECT_TRUE(uart.irq());

  EXPECT_EQ(uart.read(Uart::DR), uint32_t('1'));
  EXPECT_FALSE(uart.irq());
  EXPECT_EQ(uart.read(Uart::RIS), 0u);
}

TEST_F(UartTest, ReceiveTimeoutWaitsWhileCharactersKeepArriving) {
  configure();
  uart.write(Uart::IM, Uart::INT_RT);
  Picos start = 10 * kPicosPerMs;
  sender.send({'1'}, {bit, start});
  sender.send({'2'}, {bit, after(start, 40)});  // starts 30.5 bits after the first stop bit

  runUntil(after(start, 9.5 + 33));
  EXPECT_FALSE(uart.read(Uart::RIS) & Uart::INT_RT);
  runUntil(after(start, 40 + 9.5 + 32.01));
  EXPECT_TRUE(uart.read(Uart::RIS) & Uart::INT_RT);
}

// The datasheet: RTIM must be set to see the receive timeout in RIS and MIS.
TEST_F(UartTest, ReceiveTimeoutIsSeenInRisOnlyWhileItsMaskBitIsSet) {
  configure();
  Picos start = 10 * kPicosPerMs;
  sender.send({'1'}, {bit, start});
  runUntil(after(start, 9.5 + 33));
  EXPECT_EQ(uart.read(Uart::RIS), 0u);
  EXPECT_FALSE(uart.irq());

  uart.write(Uart::IM, Uart::INT_RT);
  EXPECT_EQ(uart.read(Uart::RIS), Uart::INT_RT);
  EXPECT_EQ(uart.read(Uart::MIS), Uart::INT_RT);
  EXPECT_TRUE(uart.irq());
  uart.write(Uart::IM, 0);
  EXPECT_EQ(uart.read(Uart::RIS), 0u);
}

struct RxTriggerCase {
  const char* name;
  uint32_t lcrh;
  uint32_t ifls;
  size_t trigger;
};

void PrintTo(const RxTriggerCase& c, std::ostream* os) { *os << c.name; }

class UartRxTrigger : public UartTest, public ::testing::WithParamInterface<RxTriggerCase> {};

TEST_P(UartRxTrigger, ReceiveInterruptFollowsFifoLevelAroundTrigger) {
  const RxTriggerCase& c = GetParam();
  configure(c.lcrh);
  uart.write(Uart::IFLS, c.ifls);
  uart.write(Uart::IM, Uart::INT_RX);

  runUntil(sender.send(std::vector<uint8_t>(c.trigger - 1, 'r'), {bit}) + kPicosPerUs);
  EXPECT_FALSE(uart.irq());
  runUntil(sender.send({'t'}, {bit}) + kPicosPerUs);
  EXPECT_TRUE(uart.irq());
  uart.read(Uart::DR);
  EXPECT_FALSE(uart.irq());
}

INSTANTIATE_TEST_SUITE_P(
    UartRxLevels, UartRxTrigger,
    ::testing::Values(RxTriggerCase{"OneEighth", kLcrh8N1Fifo, 0x00, 2},
                      RxTriggerCase{"OneQuarter", kLcrh8N1Fifo, 0x08, 4},
                      RxTriggerCase{"OneHalf", kLcrh8N1Fifo, 0x10, 8},
                      RxTriggerCase{"ThreeQuarters", kLcrh8N1Fifo, 0x18, 12},
                      RxTriggerCase{"SevenEighths", kLcrh8N1Fifo, 0x20, 14},
                      RxTriggerCase{"HoldingRegister", kLcrh8N1Holding, 0x10, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartTest, PulseShorterThanHalfABitIsNotACharacter) {
  configure();
  runUntil(sender.sendBreak(bit.edge(0, 1) / 3) + 20 * bit.edge(0, 1));
  EXPECT_EQ(uart.read(Uart::FR) & Uart::FR_RXFE, Uart::FR_RXFE);
  EXPECT_EQ(uart.read(Uart::RIS), 0u);
}

TEST_F(UartTest, DisabledReceiverIgnoresLineButDataStillReadsOut) {
  configure();
  runUntil(sender.send({'k'}, {bit}) + kPicosPerUs);
  uart.write(Uart::CTL, Uart::CTL_TXE | Uart::CTL_RXE);  // UARTEN clear
  runUntil(sender.send({'x', 'y'}, {bit}) + kPicosPerUs);

  EXPECT_EQ(drain(), std::vector<uint32_t>{'k'});
  EXPECT_EQ(uart.counters().received, 1u);
}

struct UartPairCase {
  const char* name;
  uint32_t senderLcrh;
  uint32_t receiverLcrh;
  uint32_t errorBits;
};

void PrintTo(const UartPairCase& c, std::ostream* os) { *os << c.name; }

class UartPair : public UartTest, public ::testing::WithParamInterface<UartPairCase> {};

TEST_P(UartPair, SecondUartChecksParityOfFirst) {
  const UartPairCase& c = GetParam();
  Uart uart2{"UART2", kUart2Base, scheduler, errors};
  uart.tx().onChange([&](bool level) { uart2.rx().drive(level); });
  configure(c.senderLcrh);
  uart2.write(Uart::IBRD, 1562);
  uart2.write(Uart::FBRD, 32);
  uart2.write(Uart::LCRH, c.receiverLcrh);
  uart2.write(Uart::CTL, kEnable);

  uart.write(Uart::DR, 0x37);
  runFor(static_cast<Picos>(13 * kBitPicos));
  EXPECT_EQ(uart2.read(Uart::DR), 0x37 | c.errorBits);
  EXPECT_EQ(uart2.counters().parityErrors, c.errorBits ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    UartPairFormats, UartPair,
    ::testing::Values(UartPairCase{"SameEvenParity", 0x76, 0x76, 0},
                      UartPairCase{"TwoStopBitsIntoOne", 0x7E, 0x76, 0},
                      UartPairCase{"EvenIntoOdd", 0x76, 0x72, Uart::DR_PE}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Registers ---------------------------------------------------------------------

struct ResetCase {
  const char* name;
  uint32_t offset;
  uint32_t value;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class UartReset : public UartTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(UartReset, RegisterReadsDatasheetValueAfterReset) {
  configure(kLcrh8N1Fifo | Uart::LCRH_BRK, kEnable | Uart::CTL_EOT | Uart::CTL_HSE);
  uart.write(Uart::IFLS, 0x24);
  uart.write(Uart::IM, 0x7F0);
  uart.write(Uart::CC, Uart::CC_CS_PIOSC);
  uart.write(Uart::NINEBITAMASK, 0x0F);
  uart.write(Uart::DR, 'q');
  sender.send({'a'}, {bit});
  runFor(static_cast<Picos>(15 * kBitPicos));

  uart.reset();
  EXPECT_EQ(uart.read(GetParam().offset), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    UartRegisters, UartReset,
    ::testing::Values(
        ResetCase{"DR", Uart::DR, 0x0}, ResetCase{"RSR", Uart::RSR, 0x0},
        ResetCase{"FR", Uart::FR, 0x90}, ResetCase{"ILPR", Uart::ILPR, 0x0},
        ResetCase{"IBRD", Uart::IBRD, 0x0}, ResetCase{"FBRD", Uart::FBRD, 0x0},
        ResetCase{"LCRH", Uart::LCRH, 0x0}, ResetCase{"CTL", Uart::CTL, 0x300},
        ResetCase{"IFLS", Uart::IFLS, 0x12}, ResetCase{"IM", Uart::IM, 0x0},
        ResetCase{"RIS", Uart::RIS, 0x0}, ResetCase{"MIS", Uart::MIS, 0x0},
        ResetCase{"DMACTL", Uart::DMACTL, 0x0}, ResetCase{"NINEBITADDR", Uart::NINEBITADDR, 0x0},
        ResetCase{"NINEBITAMASK", Uart::NINEBITAMASK, 0xFF}, ResetCase{"PP", Uart::PP, 0x3},
        ResetCase{"CC", Uart::CC, 0x0}, ResetCase{"PERIPH_ID0", Uart::PERIPH_ID0, 0x60},
        ResetCase{"PERIPH_ID2", Uart::PERIPH_ID2, 0x18},
        ResetCase{"PERIPH_ID3", Uart::PERIPH_ID3, 0x01},
        ResetCase{"PCELL_ID0", Uart::PCELL_ID0, 0x0D},
        ResetCase{"PCELL_ID1", Uart::PCELL_ID1, 0xF0},
        ResetCase{"PCELL_ID2", Uart::PCELL_ID2, 0x05},
        ResetCase{"PCELL_ID3", Uart::PCELL_ID3, 0xB1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartTest, ResetStopsTransmissionAndForgetsQueuedCharacters) {
  configure(kLcrh8N1Fifo, kEnable | Uart::CTL_EOT);
  uart.write(Uart::IM, Uart::INT_TX);
  uart.write(Uart::DR, 0x00);
  uart.write(Uart::DR, 0x01);
  runFor(static_cast<Picos>(3 * kBitPicos));
  ASSERT_FALSE(uart.tx().level());

  uart.reset();
  EXPECT_TRUE(uart.tx().level());
  EXPECT_EQ(uart.read(Uart::FR), Uart::FR_TXFE | Uart::FR_RXFE);
  txEdges.clear();
  runFor(kPicosPerMs * 10);
  EXPECT_TRUE(txEdges.empty());
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_EQ(irqRises(), 0);
}

TEST_F(UartTest, UnknownRegisterIsReportedWithItsOffsetAndReadsZero) {
  EXPECT_EQ(uart.read(0x050), 0u);
  uart.write(0x100, 0xAB);
  uart.write(Uart::FR, 0);
  ASSERT_EQ(errors.messages.size(), 3u);
  EXPECT_NE(errors.messages[0].find("0x050"), std::string::npos) << errors.messages[0];
  EXPECT_NE(errors.messages[1].find("0x100"), std::string::npos) << errors.messages[1];
  EXPECT_NE(errors.messages[2].find("read-only"), std::string::npos) << errors.messages[2];
  EXPECT_EQ(errors.messages[0].rfind("UART0: ", 0), 0u);
}

struct UnmodelledCase {
  const char* name;
  uint32_t offset;
  uint32_t value;
  const char* reported;
};

void PrintTo(const UnmodelledCase& c, std::ostream* os) { *os << c.name; }

class UartUnmodelled : public UartTest, public ::testing::WithParamInterface<UnmodelledCase> {};

TEST_P(UartUnmodelled, FeatureIsStoredAndReportedOnce) {
  const UnmodelledCase& c = GetParam();
  uart.write(c.offset, c.value);
  uart.write(c.offset, c.value);
  EXPECT_EQ(uart.read(c.offset), c.value);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find(c.reported), std::string::npos) << errors.messages[0];
}

INSTANTIATE_TEST_SUITE_P(
    UartFeatures, UartUnmodelled,
    ::testing::Values(
        UnmodelledCase{"IrDA", Uart::CTL, 0x300 | Uart::CTL_SIREN, "SIREN"},
        UnmodelledCase{"Loopback", Uart::CTL, 0x300 | Uart::CTL_LBE, "LBE"},
        UnmodelledCase{"DmaErrorStopsReceive", Uart::DMACTL, Uart::DMACTL_DMAERR, "DMAERR"},
        UnmodelledCase{"NineBit", Uart::NINEBITADDR, Uart::NINEBITADDR_9BITEN | 0x12, "9BITEN"},
        UnmodelledCase{"ClearToSendInterrupt", Uart::IM, Uart::INT_CTS, "CTSIM"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tm4c

namespace tm4c {
namespace {

// --- A debugger's view ---------------------------------------------------------

TEST_F(UartTest, PeekShowsReceivedDataWithoutTakingItOrClearingInterrupts) {
  configure();
  uart.write(Uart::IM, Uart::INT_RT);
  const Picos start = 10 * kPicosPerMs;
  sender.send({'A', 'B'}, {bit, start});
  runUntil(after(start, 20 + 32 + 1));
  ASSERT_TRUE(uart.irq());
  const uint32_t fr = uart.peek(Uart::FR), ris = uart.peek(Uart::RIS);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(uart.peek(Uart::DR), uint32_t('A'));
  EXPECT_EQ(uart.peek(Uart::FR), fr);
  EXPECT_FALSE(fr & Uart::FR_RXFE);
  EXPECT_EQ(uart.peek(Uart::RIS), ris);
  EXPECT_TRUE(uart.irq());
  // Write-only and unknown offsets read 0, without a guest error.
  EXPECT_EQ(uart.peek(Uart::ICR), 0u);
  EXPECT_EQ(uart.peek(0x7F0), 0u);
  EXPECT_TRUE(errors.messages.empty());

  // The firmware's reads still find both characters in order.
  EXPECT_EQ(drain(), (std::vector<uint32_t>{'A', 'B'}));
}

}  // namespace
}  // namespace tm4c

namespace tm4c {
namespace {

// --- uDMA request lines --------------------------------------------------------

// With IFLS at its reset 1/2 (8 of 16): the transmitter asks for a burst
// below 8 characters queued and a single transfer while one entry is free;
// the receiver for a single transfer with any character, a burst at 8.
struct DmaLevelCase {
  const char* name;
  unsigned queued, received;
  bool txSingle, txBurst, rxSingle, rxBurst;
};

class UartDmaLevels : public UartTest, public ::testing::WithParamInterface<DmaLevelCase> {};

TEST_P(UartDmaLevels, RequestsFollowTheFifoLevels) {
  const DmaLevelCase& c = GetParam();
  configure(kLcrh8N1Fifo, Uart::CTL_UARTEN | Uart::CTL_RXE);  // the transmitter holds what is queued
  for (unsigned i = 0; i < c.queued; ++i) uart.write(Uart::DR, 'a' + i);
  runUntil(sender.send(std::vector<uint8_t>(c.received, 'x'), {bit}) + kPicosPerUs);
  uart.write(Uart::DMACTL, Uart::DMACTL_TXDMAE | Uart::DMACTL_RXDMAE);
  const Uart::DmaRequest tx = uart.dmaRequest(true), rx = uart.dmaRequest(false);
  EXPECT_EQ(tx.single, c.txSingle);
  EXPECT_EQ(tx.burst, c.txBurst);
  EXPECT_EQ(rx.single, c.rxSingle);
  EXPECT_EQ(rx.burst, c.rxBurst);
  uart.write(Uart::DMACTL, 0);
  EXPECT_FALSE(uart.dmaRequest(true).single || uart.dmaRequest(false).single) << "DMACTL clear: no requests";
}

INSTANTIATE_TEST_SUITE_P(
    UartDma, UartDmaLevels,
    ::testing::Values(DmaLevelCase{"Empty", 0, 0, true, true, false, false},
                      DmaLevelCase{"BelowTriggers", 7, 7, true, true, true, false},
                      DmaLevelCase{"AtTriggers", 8, 8, true, false, true, true},
                      DmaLevelCase{"FullTransmitFifo", 16, 1, false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartTest, DmaCompletionSetsItsRawStatusAndInterrupt) {
  uart.write(Uart::IM, Uart::INT_DMATX);
  uart.dmaDone(false);
  EXPECT_EQ(uart.read(Uart::RIS), Uart::INT_DMARX);
  EXPECT_FALSE(uart.irq());
  uart.dmaDone(true);
  EXPECT_EQ(uart.read(Uart::MIS), Uart::INT_DMATX);
  EXPECT_TRUE(uart.irq());
  uart.write(Uart::ICR, Uart::INT_DMATX | Uart::INT_DMARX);
  EXPECT_FALSE(uart.irq());
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

}  // namespace
}  // namespace tm4c
