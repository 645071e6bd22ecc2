// The udma_copy and udma_uart images: memory copied by software requests in
// auto-request and ping-pong modes, a bus error, and UART0 fed and drained
// by the uDMA, its characters on the line back to back. Each run twice,
// block by block and with fast-forward, alike.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/image_on_board.h"
#include "periph/serial_line.h"
#include "periph/udma.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCycle = kPicosPerS / 16'000'000;
// 115200 baud from 16 MHz: a divisor of 556/64, 16 clocks a bit.
constexpr Picos kBit = 556 * 16 / 64 * kCycle;
constexpr uint32_t kStopModeMask = udma::CHCTL_XFERSIZE_M | udma::CHCTL_XFERMODE_M;

uint32_t controlWord(uint32_t mode, uint32_t size, uint32_t items, uint32_t arb) {
  return size << udma::CHCTL_DSTINC_S | size << udma::CHCTL_DSTSIZE_S | size << udma::CHCTL_SRCINC_S |
         size << udma::CHCTL_SRCSIZE_S | arb << udma::CHCTL_ARBSIZE_S | (items - 1) << udma::CHCTL_XFERSIZE_S | mode;
}

TEST(Udma, SoftwareRequestsCopyMemoryInAutoRequestAndPingPongModes) {
  const auto run = expectModesAgree("udma_copy", [](ImageOnBoard& r) { r.board.runFor(ms(1)); });
  const Board& b = run->board;
  for (uint32_t i = 0; i < 40; ++i)
    ASSERT_EQ(b.read32(b.address("copy") + 4 * i), 0x9E3779B9u * (i + 1)) << "word " << i;
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(b.read8(b.address("ping") + 2 * i), 0x00 + i);
    EXPECT_EQ(b.read8(b.address("ping") + 2 * i + 1), 0x11);
    EXPECT_EQ(b.read8(b.address("pong") + 2 * i + 1), 0x22);
  }
  // The control word written back: XFERSIZE 0, mode stop; the channel off.
  EXPECT_EQ(run->read32("autoControlAfter"), controlWord(udma::MODE_AUTO, 2, 40, 3) & ~kStopModeMask);
  EXPECT_EQ(run->read32("enabledAfterAuto"), 0u);
  // Ping-pong: the alternate follows the primary; the primary, now stopped,
  // ends the transfer after the alternate.
  EXPECT_NE(run->read32("altAfterPing"), 0u);
  EXPECT_EQ(run->read32("altAfterPong"), 0u);
  EXPECT_EQ(run->read32("enabledAfterPingPong"), 0u);
  EXPECT_EQ(run->read32("softwareDone"), 3u);
}

TEST(Udma, ABusErrorStopsTheChannelAndRaisesTheErrorInterrupt) {
  const auto run = expectModesAgree("udma_copy", [](ImageOnBoard& r) { r.board.runFor(ms(1)); });
  EXPECT_EQ(run->read32("errors"), 1u);
  EXPECT_EQ(run->read32("errclrSeen"), udma::ERRCLR_ERRCLR);
  EXPECT_EQ(run->read32("enabledAfterError"), 0u);
  EXPECT_EQ(run->board.udma.peek(udma::ERRCLR), 0u);
  ASSERT_EQ(run->board.guestErrors().size(), 1u);
  EXPECT_NE(run->board.guestErrors()[0].find("UDMA: channel 30: bus error nothing answers at 0x30000000"),
            std::string::npos)
      << run->board.guestErrors()[0];
}

// The auto-request copy takes five rounds of 8 words, each 4 + 8 x 2 clocks:
// the software interrupt is pending 100 clocks after the DMASWREQ write and
// its handler entered after the exception entry's clocks.
TEST(Udma, ACopyTakesItsBusCyclesFromTheRequest) {
  ImageOnBoard run("udma_copy");
  Picos requested = 0, interrupted = 0;
  run.board.cpu.onExceptionEntry = [&](int exception, uint32_t) {
    if (exception == 16 + Board::kUdmaSoftwareIrq && !interrupted) interrupted = run.board.now();
  };
  const uint32_t swreq = Udma::kBase + udma::SWREQ;
  run.board.cpu.setWatchpoint(swreq, 4, CortexM4::Watch::Write);
  run.board.runFor(ms(1));
  ASSERT_EQ(run.board.cpu.state(), CortexM4::State::Watchpoint);
  requested = run.board.now();
  run.board.cpu.clearWatchpoint(swreq, 4, CortexM4::Watch::Write);
  run.board.runFor(ms(1));
  ASSERT_GT(interrupted, requested);
  // The core sleeps in wfi meanwhile: it wakes at the interrupt and enters.
  EXPECT_EQ(interrupted - requested, Picos(100 + CortexM4::kExceptionEntryCycles) * kCycle);
}

// Ten bytes arrive on PA0 from 1 ms; the receive channel takes eight.
const std::string kIncoming = "0123456789";

TEST(Udma, UartTransmitsBackToBackAndReceivesThroughTheUdma) {
  std::vector<std::pair<Picos, uint8_t>> sent;
  std::vector<std::unique_ptr<SerialTransmitter>> senders;
  const auto run = expectModesAgree(
      "udma_uart", [](ImageOnBoard& r) { r.board.runFor(ms(5)); },
      [&](ImageOnBoard& r) {
        sent.clear();
        r.board.uart0.onTransmitStart = [&sent](uint8_t byte, Picos start) { sent.emplace_back(start, byte); };
        senders.push_back(std::make_unique<SerialTransmitter>(r.board.scheduler, r.board.uart0RxIn));
        senders.back()->send(std::vector<uint8_t>(kIncoming.begin(), kIncoming.end()),
                             {BitPeriod::ofBaud(115200), ms(1)});
      });
  const std::string message = "uDMA feeds UART0, byte after byte.\r\n";
  ASSERT_EQ(sent.size(), message.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].second, static_cast<uint8_t>(message[i])) << "byte " << i;
    // 8-N-1: ten bits a character, the line never idle between them.
    if (i) {
      EXPECT_EQ(sent[i].first - sent[i - 1].first, 10 * kBit) << "byte " << i;
    }
  }
  EXPECT_EQ(run->read32("transmitDone"), 1u);
  EXPECT_EQ(run->read32("receiveDone"), 1u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(run->board.read8(run->board.address("received") + i), kIncoming[i]);
  // The two bytes past the transfer wait in the receive FIFO.
  EXPECT_EQ(run->board.uart0.peek(Uart::FR) & Uart::FR_RXFE, 0u);
  EXPECT_EQ(run->read32("controlAfter") & kStopModeMask, 0u);
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

}  // namespace
}  // namespace tm4c::testing
