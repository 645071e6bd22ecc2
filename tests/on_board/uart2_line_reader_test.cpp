// NMEA sentences from a GPS receiver on UART2's receive pin (PA6), read by the
// uart2_line_reader image: the sentences it takes, the ones it refuses, and
// what it sends back on PA7.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/image_on_board.h"
#include "periph/serial_line.h"

namespace tm4c::testing {
namespace {

constexpr unsigned kBaud = 4800;

struct GpsOnUart2 : ::testing::Test {
  GpsOnUart2() : gps(run.board.scheduler, run.board.uart2RxIn), console(run.board.scheduler, run.board.uart2.tx(), BitPeriod::ofBaud(kBaud)) {}

  void send(const std::string& text, Picos at) {
    gps.send(std::vector<uint8_t>(text.begin(), text.end()), SerialTransmitter::Options(BitPeriod::ofBaud(kBaud), at));
  }
  std::string echoed() const {
    const auto bytes = console.bytes();
    return std::string(bytes.begin(), bytes.end());
  }

  ImageOnBoard run{"uart2_line_reader"};
  SerialTransmitter gps;
  SerialReceiver console;
};

TEST_F(GpsOnUart2, KeepsGoodSentencesAndCountsBadOnes) {
  const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
  send(gga + "\r\n", ms(5));
  send("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n", ms(200));
  send("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*00\r\n", ms(400));  // checksum is 0x39
  run.board.runFor(ms(600));

  EXPECT_EQ(run.read32("goodSentences"), 2u);
  EXPECT_EQ(run.read32("badSentences"), 1u);
  EXPECT_EQ(run.readString("lastSentence"), "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
  EXPECT_EQ(echoed(), "GPGGA\r\nGPRMC\r\n");
  EXPECT_TRUE(run.board.guestErrors().empty()) << run.board.guestErrors().front();
}

}  // namespace
}  // namespace tm4c::testing
