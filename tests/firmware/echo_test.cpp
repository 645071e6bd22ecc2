// Bytes received on PA0 come back on PA1 between frame bytes, each with a
// 1 ms flash of PN0, and the frames carry on. UART2 stands ready on PA6/PA7.
#include "../support/frame.h"
#include "frame_locker.h"
#include "fixture_on_board.h"
#include "periph/serial_line.h"

namespace tm4c::testing {
namespace {

class Echo : public FixtureOnBoard {
 protected:
  // Sends `bytes` into PA0 at 4800 baud 8-N-1 from `at`.
  void type(const std::vector<uint8_t>& bytes, Picos at) {
    line.send(bytes, SerialTransmitter::Options(BitPeriod::ofBaud(4800), at));
  }
  // The bytes sent after `from` that are not frame bytes in their place,
  // with the frame bytes checked to walk in order.
  std::vector<uint8_t> echoedAfter(Picos from) {
    std::vector<uint8_t> extra;
    size_t next = 0;
    bool synced = false;
    for (const auto& b : uart0) {
      if (b.start < from) continue;
      if (!synced && b.value == kFrame[0]) synced = true, next = 0;
      if (synced && b.value == kFrame[next]) {
        next = (next + 1) % kFrame.size();
        continue;
      }
      extra.push_back(b.value);
    }
    return extra;
  }
  SerialTransmitter line{board.scheduler, board.uart0RxIn};
};

TEST_F(Echo, ReceivedBytesComeBackInOrderBetweenFrameBytes) {
  const std::vector<uint8_t> typed = {'h', 'e', 'l', 'l', 'o', 0x00, 0xFF, 0x55, 0xAA};
  type(typed, ms(100));
  board.runFor(ms(250));

  EXPECT_EQ(echoedAfter(ms(100)), typed);
  EXPECT_EQ(board.read32(var("echoDropped")), 0u);
  // The frames carry on after the echo: in the last 50 ms the line carries
  // nothing but the frame walking on, at least two whole frames of it.
  fixture::FrameLocker after;
  for (const auto& b : uart0)
    if (b.start > ms(200)) after.byte(b.value);
  after.finish();
  EXPECT_GE(after.frames(), 2u) << "the transmit chain stopped";
  EXPECT_EQ(after.lost() + after.extra() + after.wrong(), 0u) << after.events().front().what;
  EXPECT_TRUE(board.guestErrors().empty()) << board.guestErrors().front();
}

TEST_F(Echo, ASingleByteIsEchoedByTheReceiveTimeout) {
  type({'x'}, ms(100));
  board.runFor(ms(150));

  EXPECT_EQ(echoedAfter(ms(100)), std::vector<uint8_t>{'x'});
  // Echoed once the line has been idle for 32 bit times after its stop bit.
  for (const auto& b : uart0) {
    if (b.start > ms(100) && b.value == 'x') {
      EXPECT_GT(b.start, ms(100) + 42 * kPicosPerS / 4800);
    }
  }
}

TEST_F(Echo, EachEchoedByteFlashesTheLedForOneMillisecond) {
  // Typed while frames run: LED pulses are frame completions plus one per byte.
  board.runFor(ms(100));
  const size_t framesBefore = highPulses("PN0").size();
  type({'a', 'b', 'c'}, ms(100));
  board.runFor(ms(100));
  const auto pulses = highPulses("PN0", ms(100), ms(200));
  size_t framesCompleted = 0;
  for (const auto& b : uart0)
    if (b.value == 0x80 && b.start > ms(100) && b.start < ms(200)) ++framesCompleted;
  EXPECT_GE(pulses.size(), framesCompleted + 3 - 1);
  EXPECT_LE(pulses.size(), framesCompleted + 3 + 1);
  for (Picos w : pulses) EXPECT_GE(w, ms(1) - ms(1) / 50) << "each flash lasts at least 1 ms";
  EXPECT_GT(framesBefore, 0u);
}

TEST_F(Echo, Uart2IsReadyAt4800Baud8N1OnPa6AndPa7) {
  board.runFor(ms(20));
  // Receive on PA6: a byte sent into the pin lands in UART2's FIFO.
  SerialTransmitter gps(board.scheduler, board.uart2RxIn);
  gps.send({0x24}, SerialTransmitter::Options(BitPeriod::ofBaud(4800)));
  board.runFor(ms(5));
  EXPECT_EQ(board.uart2.read(Uart::FR) & Uart::FR_RXFE, 0u) << "a character is waiting";
  EXPECT_EQ(board.uart2.read(Uart::DR) & 0xFFFu, 0x24u) << "received without error";

  // Transmit on PA7: a byte queued in UART2 appears on the pin at 4800 8-N-1.
  board.uart2.write(Uart::DR, 0xA5);
  board.runFor(ms(5));
  const auto onPin = decodeSerial("PA7", 4800);
  ASSERT_EQ(onPin.size(), 1u);
  EXPECT_EQ(onPin[0].value, 0xA5);
  EXPECT_FALSE(onPin[0].framingError);
  // GPS_Init after ConfigureUART left PA0/PA1 with UART0: the stream runs.
  EXPECT_GT(uart0.size(), 10u);
}

}  // namespace
}  // namespace tm4c::testing
