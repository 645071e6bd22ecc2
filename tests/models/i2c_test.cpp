#include "periph/i2c.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/scheduler.h"
#include "fake_guest_errors.h"

namespace tm4c {
namespace {

using namespace i2c;

constexpr uint8_t kDevice = 0x50;

// A device that acknowledges its address and the first `dataAcks` bytes
// written to it.
struct AnsweringDevice : I2cDevice {
  unsigned dataAcks = 1;
  bool selected = false;
  void start() override { selected = false; }
  bool address(uint8_t byte) override { return selected = (byte >> 1) == kDevice; }
  bool write(uint8_t) override { return selected && dataAcks && dataAcks--; }
  uint8_t read() override { return 0xFF; }
  void stop() override { selected = false; }
};

// I2C0 at 16 MHz, TPR 1: a tick of 4 clocks. The lines are low while the
// master, the device or the test (a user's drive on the pin) pulls them.
class I2cTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Wire* w : {&bus.scl(), &bus.sda(), &bus.deviceSda()}) w->onChange([this](bool) { updateLines(); });
    bus.onIrqChange = [this](bool level) { irq = level; };
    bus.attach(device);
    bus.write(MCR, MCR_MFE);
    bus.write(MTPR, 1);
    bus.write(MIMR, INT_MASTER);
  }
  void updateLines() {
    bus.sclIn().drive(bus.scl().level());
    bus.sdaIn().drive(bus.sda().level() && bus.deviceSda().level() && !userPullsSda);
  }
  void pullSda(bool pull) {
    userPullsSda = pull;
    updateLines();
  }
  void runUntil(Picos t) {
    const uint64_t cycle = clock.cycleAt(t);
    if (cycle > clock.cycles()) clock.advance(cycle - clock.cycles());
    scheduler.runDue(t);
  }
  void runTicks(uint64_t n) { runUntil(scheduler.now() + n * kTick); }
  void send(uint8_t address, uint8_t data, uint32_t command) {
    bus.write(MSA, uint32_t(address) << MSA_SA_SHIFT);
    bus.write(MDR, data);
    bus.write(MCS, command);
  }

  static constexpr Picos kTick = 4 * kPicosPerS / 16'000'000;
  SystemClock clock{16'000'000};
  Scheduler scheduler{clock};
  testing::RecordingGuestErrors errors;
  I2c bus{"I2C0", 0x40020000, clock, scheduler, errors};
  AnsweringDevice device;
  bool userPullsSda = false;
  bool irq = false;
};

constexpr uint32_t kNackBits = MCS_ERROR | MCS_ADRACK | MCS_DATACK;

TEST_F(I2cTest, BusyUntilTheStopIsOnTheBusThenIdleWithTheInterrupt) {
  // START (4 ticks), address and data bytes (9 bits of 10 ticks each), STOP (10 ticks).
  constexpr uint64_t kTicks = 4 + 2 * 9 * 10 + 10;
  const Picos start = scheduler.now();
  send(kDevice, 0x5A, MCS_START | MCS_RUN | MCS_STOP);
  EXPECT_EQ(bus.read(MCS) & (MCS_BUSY | MCS_IDLE | MCS_BUSBSY), MCS_BUSY | MCS_BUSBSY);
  runUntil(start + kTicks * kTick - 1);
  EXPECT_EQ(bus.read(MCS) & MCS_BUSY, MCS_BUSY);
  EXPECT_FALSE(irq);
  runUntil(start + kTicks * kTick);
  EXPECT_EQ(bus.read(MCS), MCS_IDLE) << "no error, and the STOP freed the bus";
  EXPECT_EQ(bus.read(MRIS), INT_MASTER | INT_START | INT_STOP);
  EXPECT_TRUE(irq);
  bus.write(MICR, INT_MASTER);
  EXPECT_FALSE(irq);
  EXPECT_TRUE(errors.messages.empty());
}

TEST_F(I2cTest, ANackSetsAdrackOnTheAddressAndDatackOnData) {
  struct Case {
    uint8_t address;
    unsigned dataAcks;
    uint32_t status;
    uint64_t ticks;  // to the end of the STOP
  };
  const Case cases[] = {
      {0x3C, 1, MCS_ERROR | MCS_ADRACK, 4 + 90 + 10},  // nothing answers: no data byte
      {kDevice, 0, MCS_ERROR | MCS_DATACK, 4 + 180 + 10},
      {kDevice, 1, 0, 4 + 180 + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    device.dataAcks = c.dataAcks;
    bus.write(MICR, INT_ALL);
    send(c.address, 0x00, MCS_START | MCS_RUN | MCS_STOP);
    runTicks(c.ticks - 1);
    EXPECT_EQ(bus.read(MCS) & MCS_BUSY, MCS_BUSY);
    runTicks(1);
    EXPECT_EQ(bus.read(MCS) & (kNackBits | MCS_BUSY | MCS_BUSBSY), c.status);
    EXPECT_EQ(bus.read(MRIS) & INT_NACK, c.status ? INT_NACK : 0u);
  }
}

TEST_F(I2cTest, WithoutStopANackedAddressHoldsTheBusForAStop) {
  send(0x3C, 0x00, MCS_START | MCS_RUN);
  runTicks(4 + 90);
  EXPECT_EQ(bus.read(MCS), MCS_ERROR | MCS_ADRACK | MCS_BUSBSY);
  EXPECT_FALSE(bus.sclIn().level()) << "the master holds SCL low";
  bus.write(MCS, MCS_STOP);
  runTicks(10);
  EXPECT_EQ(bus.read(MCS), MCS_IDLE);
  EXPECT_TRUE(bus.sclIn().level() && bus.sdaIn().level());
}

TEST_F(I2cTest, ASentOneReadBackLowLosesArbitration) {
  send(kDevice, 0x00, MCS_START | MCS_RUN | MCS_STOP);  // address 0xA0: its first bit is a 1
  runTicks(4 + 3);
  pullSda(true);
  runTicks(3);
  EXPECT_EQ(bus.read(MCS) & (MCS_BUSY | MCS_ERROR | MCS_ARBLST | MCS_BUSBSY), MCS_ERROR | MCS_ARBLST | MCS_BUSBSY)
      << "no STOP was seen: the bus stays busy";
  EXPECT_EQ(bus.read(MRIS) & INT_ARBLOST, INT_ARBLOST);
  EXPECT_TRUE(bus.scl().level() && bus.sda().level()) << "the loser lets go of both lines";
  EXPECT_TRUE(irq);
}

TEST_F(I2cTest, AStartOnABusAnotherHoldsLosesAtOnce) {
  pullSda(true);  // SDA falling while SCL is high: a START
  EXPECT_EQ(bus.read(MCS), MCS_IDLE | MCS_BUSBSY);
  EXPECT_EQ(bus.read(MBMON), MBMON_SCL);
  send(kDevice, 0x00, MCS_START | MCS_RUN | MCS_STOP);
  EXPECT_EQ(bus.read(MCS), MCS_ERROR | MCS_ARBLST | MCS_IDLE | MCS_BUSBSY);
  pullSda(false);  // and a STOP
  EXPECT_EQ(bus.read(MCS) & MCS_BUSBSY, 0u);
  EXPECT_EQ(bus.read(MBMON), MBMON_SCL | MBMON_SDA);
}

TEST_F(I2cTest, WhatIsNotModelledIsReported) {
  struct Case {
    uint32_t offset, value;
    const char* phrase;
  };
  const Case cases[] = {
      {MCR, MCR_MFE | MCR_LPBK, "MCR.LPBK: loopback"},
      {MCR, MCR_MFE | MCR_SFE, "MCR.SFE: slave mode is not modelled"},
      {MTPR, MTPR_HS | 1, "MTPR.HS: high-speed mode"},
      {MIMR, INT_CLK, "MIMR 0x002: the clock time-out"},
      {MCLKOCNT, 0x40, "the clock low time-out is not modelled"},
      {MCS, MCS_BURST | MCS_START | MCS_RUN, "burst are not modelled"},
      {0x800, 0x3C, "slave register at offset 0x800: slave mode is not modelled"},
      {0xF04, 1, "FIFO register at offset 0xF04"},
      {MBMON, 0, "read-only register"},
  };
  for (const Case& c : cases) {
    errors.messages.clear();
    bus.write(c.offset, c.value);
    ASSERT_FALSE(errors.messages.empty()) << c.phrase;
    EXPECT_NE(errors.messages.front().find(c.phrase), std::string::npos) << errors.messages.front();
    EXPECT_EQ(errors.messages.front().rfind("I2C0: ", 0), 0u);
  }
}

TEST_F(I2cTest, CommandsTheMasterCannotRunAreReportedAndIgnored) {
  const std::pair<uint32_t, const char*> cases[] = {
      {MCS_RUN, "RUN without START with no transfer holding the bus"},
      {MCS_STOP, "STOP with no transfer holding the bus"},
      {MCS_START, "without RUN"},
  };
  for (const auto& [command, phrase] : cases) {
    errors.messages.clear();
    bus.write(MCS, command);
    ASSERT_EQ(errors.messages.size(), 1u) << phrase;
    EXPECT_NE(errors.messages[0].find(phrase), std::string::npos) << errors.messages[0];
    EXPECT_EQ(bus.read(MCS), MCS_IDLE);
  }
  bus.write(MCR, 0);
  errors.messages.clear();
  send(kDevice, 0, MCS_START | MCS_RUN);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("MCR.MFE clear"), std::string::npos);
  EXPECT_EQ(bus.read(MCS), MCS_IDLE);
}

}  // namespace
}  // namespace tm4c
