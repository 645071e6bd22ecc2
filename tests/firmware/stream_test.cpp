// The frame stream on UART0, the LED and the parity line while frames run.
#include "../support/frame.h"
#include "fixture_on_board.h"

namespace tm4c::testing {
namespace {

constexpr Picos kBitTime = kPicosPerS / 4800;

class Stream : public FixtureOnBoard {};

TEST_F(Stream, FirstFrameDoublesItsFirstByteThenWholeFramesFollowBackToBack) {
  board.runFor(ms(500));

  std::vector<uint8_t> sent = sentValues();
  ASSERT_GE(sent.size(), 8u + 8u * 20);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 8), kFirstFrame);
  for (size_t i = 8; i + 8 <= sent.size(); i += 8)
    ASSERT_EQ(std::vector<uint8_t>(sent.begin() + static_cast<long>(i), sent.begin() + static_cast<long>(i) + 8),
              kFrame)
        << "frame starting at byte " << i;
  // Back to back: each start bit follows the previous byte's stop bit within
  // the handler's latency.
  for (size_t i = 1; i < uart0.size(); ++i) {
    Picos gap = uart0[i].start - uart0[i - 1].start;
    EXPECT_GE(gap, 10 * kBitTime);
    EXPECT_LT(gap, 10 * kBitTime + us(20)) << "byte " << i;
  }
  EXPECT_TRUE(board.guestErrors().empty()) << board.guestErrors().front();
}

TEST_F(Stream, AboutSixtyFramesASecond) {
  board.runFor(ms(1000));
  const double frames = static_cast<double>(uart0.size()) / 8.0;
  EXPECT_NEAR(frames, 60.0, 1.0);
}

TEST_F(Stream, Pa1CarriesTheBytesAt4800Baud8N1) {
  board.runFor(ms(100));
  // Decoded from the pin's recorded levels, not from the UART's own account.
  const auto onPin = decodeSerial("PA1", 4800);
  ASSERT_GE(onPin.size(), 40u);
  for (size_t i = 0; i < onPin.size(); ++i) {
    EXPECT_FALSE(onPin[i].framingError) << "byte " << i;
    EXPECT_EQ(onPin[i].value, uart0[i].value) << "byte " << i;
    EXPECT_EQ(onPin[i].start, uart0[i].start) << "byte " << i;
  }
}

TEST_F(Stream, LedLightsOneMillisecondPerFrame) {
  board.runFor(ms(300));
  const auto pulses = highPulses("PN0", ms(20), ms(300));
  const size_t frames = uart0.size() / 8;
  ASSERT_GE(pulses.size(), frames - 2);
  for (Picos width : pulses) EXPECT_NEAR(static_cast<double>(width), static_cast<double>(ms(1)), 0.02 * ms(1));
}

TEST_F(Stream, ParityLineFollowsTheByteCountWithinEachFrame) {
  board.runFor(ms(200));
  // Byte i of a frame (i = 0..6) is queued by the interrupt that counts i+1;
  // the loop then writes bit 0 of i to PJ1.
  size_t checked = 0;
  for (size_t f = 16; f + 8 <= uart0.size(); f += 8) {
    for (size_t i = 0; i < 7; ++i) {
      const PinLevel expected = (i & 1) ? PinLevel::High : PinLevel::Low;
      EXPECT_EQ(levelAt("PJ1", uart0[f + i].start + ms(1)), expected) << "frame byte " << i;
      ++checked;
    }
  }
  EXPECT_GE(checked, 70u);
}

}  // namespace
}  // namespace tm4c::testing
