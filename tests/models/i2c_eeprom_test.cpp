#include "periph/i2c_eeprom.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/scheduler.h"

namespace tm4c {
namespace {

// A 24C part driven as the master's bytes reach it.
class I2cEepromTest : public ::testing::Test {
 protected:
  I2cEeprom& part(uint8_t address, uint32_t size) {
    made.push_back(std::make_unique<I2cEeprom>(address, std::vector<uint8_t>(size, 0xFF), scheduler));
    return *made.back();
  }
  // START, the device address to write, the word address bytes and data;
  // STOP. Whether every byte was acknowledged.
  bool writeBytes(I2cEeprom& p, uint8_t device, std::vector<uint8_t> bytes) {
    p.start();
    bool acked = p.address(static_cast<uint8_t>(device << 1));
    for (uint8_t b : bytes) acked = p.write(b) && acked;
    p.stop();
    return acked;
  }
  std::vector<uint8_t> readBytes(I2cEeprom& p, uint8_t device, size_t n) {
    p.start();
    EXPECT_TRUE(p.address(static_cast<uint8_t>(device << 1 | 1)));
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < n; ++i) bytes.push_back(p.read());
    p.stop();
    return bytes;
  }
  void waitWriteCycle() {
    clock.advance(clock.cycleAt(scheduler.now() + I2cEeprom::kWriteCycle) - clock.cycles());
  }

  SystemClock clock{16'000'000};
  Scheduler scheduler{clock};
  std::vector<std::unique_ptr<I2cEeprom>> made;
};

TEST_F(I2cEepromTest, APageWriteWrapsWithinItsPage) {
  struct Case {
    uint32_t size, page;
  };
  for (const Case& c : {Case{256, 8}, Case{2048, 16}, Case{4096, 32}, Case{32768, 64}, Case{65536, 128},
                        Case{131072, 256}}) {
    SCOPED_TRACE(c.size);
    I2cEeprom& p = part(0x50, c.size);
    const uint32_t last = 2 * c.page - 1;  // the second page's last byte, then its first
    std::vector<uint8_t> bytes;
    if (c.size > 2048) bytes.push_back(static_cast<uint8_t>(last >> 8));
    bytes.push_back(static_cast<uint8_t>(last));
    bytes.push_back(0x11);
    bytes.push_back(0x22);
    ASSERT_TRUE(writeBytes(p, 0x50, bytes));
    EXPECT_EQ(p.content()[last], 0x11);
    EXPECT_EQ(p.content()[c.page], 0x22) << "wrapped to the page's start";
    EXPECT_EQ(p.content()[2 * c.page], 0xFF) << "the next page untouched";
    waitWriteCycle();
  }
}

TEST_F(I2cEepromTest, ASmallPartTakesItsHighAddressBitsFromTheDeviceAddress) {
  I2cEeprom& p = part(0x50, 2048);  // a 24C16: 0x50-0x57
  EXPECT_FALSE(writeBytes(p, 0x58, {0x00, 0xAB})) << "above its eight addresses";
  ASSERT_TRUE(writeBytes(p, 0x53, {0x20, 0xAB}));
  EXPECT_EQ(p.content()[0x320], 0xAB);
  waitWriteCycle();
  ASSERT_TRUE(writeBytes(p, 0x50, {0x00, 0x77}));
  waitWriteCycle();
  ASSERT_TRUE(writeBytes(p, 0x57, {0xFF, 0x99}));
  waitWriteCycle();
  // A sequential read runs on from the pointer and wraps at the end.
  ASSERT_TRUE(writeBytes(p, 0x57, {0xFF})) << "the pointer alone: no write";
  EXPECT_EQ(readBytes(p, 0x57, 2), (std::vector<uint8_t>{0x99, 0x77}));
  ASSERT_TRUE(writeBytes(p, 0x53, {0x1F}));
  EXPECT_EQ(readBytes(p, 0x53, 2), (std::vector<uint8_t>{0xFF, 0xAB}));
}

TEST_F(I2cEepromTest, OnlyAStopStartsTheWriteAndItsCycleNacksTheAddress) {
  I2cEeprom& p = part(0x50, 4096);
  p.start();
  ASSERT_TRUE(p.address(0xA0));
  ASSERT_TRUE(p.write(0x00) && p.write(0x05) && p.write(0x42));
  p.start();  // a repeated START: the byte is abandoned
  EXPECT_TRUE(p.address(0xA1)) << "no write cycle began";
  p.stop();
  EXPECT_EQ(p.content()[5], 0xFF);
  ASSERT_TRUE(writeBytes(p, 0x50, {0x00, 0x05, 0x42}));
  EXPECT_EQ(p.content()[5], 0x42);
  clock.advance(clock.cycleAt(scheduler.now() + I2cEeprom::kWriteCycle) - clock.cycles() - 1);
  p.start();
  EXPECT_FALSE(p.address(0xA0)) << "within the write cycle";
  EXPECT_EQ(p.read(), 0xFF) << "an unaddressed part lets SDA go";
  clock.advance(1);
  p.start();
  EXPECT_TRUE(p.address(0xA0));
}

}  // namespace
}  // namespace tm4c
