// The transmit chain and the frame restart under any interrupt timing: a
// status that carries several sources at once, and a transmit-done raised
// at every instruction boundary of the control loop.
#include <algorithm>

#include "../support/frame.h"
#include "frame_locker.h"
#include "fixture_on_board.h"
#include "periph/serial_line.h"

namespace tm4c::testing {
namespace {

class InterruptTiming : public FixtureOnBoard {
 protected:
  InterruptTiming() {
    board.cpu.onExceptionEntry = [this](int exception, uint32_t) {
      if (exception != Board::kUart0Exception) return;
      statuses.push_back(board.uart0.read(Uart::MIS));
      if (!cursorInsideFrame(board)) cursorEscaped = true;
    };
  }

  // Frame bytes sent from `from` on walk 01..80 in order, with nothing lost,
  // extra or wrong (fixture-check's frame locker); returns how many were checked.
  size_t expectWalkingOrderFrom(Picos from) {
    fixture::FrameLocker locker;
    for (const auto& b : uart0)
      if (b.start >= from) locker.byte(b.value);
    locker.finish();
    EXPECT_EQ(locker.lost() + locker.extra() + locker.wrong(), 0u)
        << (locker.events().empty() ? "" : locker.events().front().what);
    return locker.bytes() - locker.beforeLock();
  }

  // Instruction addresses of a function (Thumb: 32-bit instructions start
  // with 0b11101, 0b11110 or 0b11111 in their first halfword).
  std::vector<uint32_t> instructionsOf(const ElfImage::Symbol& function) const {
    std::vector<uint32_t> addresses;
    const uint32_t start = function.address & ~1u;
    for (uint32_t a = start; a < start + function.size;) {
      addresses.push_back(a);
      const uint16_t halfword = static_cast<uint16_t>(board.read8(a) | (board.read8(a + 1) << 8));
      a += (halfword >> 11) >= 0x1D ? 4 : 2;
    }
    return addresses;
  }
  std::vector<uint32_t> instructionsOfMain() const { return instructionsOf(*image().symbol("main")); }
  std::vector<uint32_t> allInstructions() const {
    std::vector<uint32_t> all;
    for (const auto& s : image().symbols())
      if (s.function && s.size) {
        auto some = instructionsOf(s);
        all.insert(all.end(), some.begin(), some.end());
      }
    return all;
  }

  // The instructions of main that run once frames stream: the control loop.
  std::vector<uint32_t> controlLoopInstructions() const {
    Board probe(image());
    probe.runFor(ms(40));
    for (uint32_t a : instructionsOfMain()) probe.cpu.setBreakpoint(a);
    std::vector<uint32_t> loop;
    while (probe.now() < ms(60)) {
      probe.runUntil(ms(60));
      if (probe.cpu.state() != CortexM4::State::Breakpoint) break;
      loop.push_back(probe.cpu.pc());
      probe.cpu.clearBreakpoint(probe.cpu.pc());
    }
    std::sort(loop.begin(), loop.end());
    return loop;
  }

  std::vector<uint32_t> statuses;
  bool cursorEscaped = false;
};

TEST_F(InterruptTiming, TransmitTogetherWithReceiveTimeoutQueuesTheFrameByteOnceAndEchoes) {
  // A byte arrives; at the next real transmit-done, the receive timeout is
  // made to fire in the same instant, so the handler reads both sources.
  SerialTransmitter line(board.scheduler, board.uart0RxIn);
  line.send({'q'}, SerialTransmitter::Options(BitPeriod::ofBaud(4800), ms(100)));
  bool injected = false;
  auto nvicLine = board.uart0.onIrqChange;
  board.uart0.onIrqChange = [&](bool level) {
    if (level && !injected && (board.uart0.read(Uart::RIS) & Uart::INT_TX) &&
        !(board.uart0.read(Uart::FR) & Uart::FR_RXFE)) {
      injected = true;
      board.uart0.injectInterrupt(Uart::INT_RT);
    }
    nvicLine(board.uart0.irq());
  };
  board.runFor(ms(200));

  ASSERT_TRUE(injected);
  const bool combined = std::any_of(statuses.begin(), statuses.end(), [](uint32_t s) {
    return (s & Uart::INT_TX) && (s & Uart::INT_RT);
  });
  EXPECT_TRUE(combined) << "the handler never read transmit and receive timeout together";
  EXPECT_FALSE(cursorEscaped) << "the cursor left txBuffer";
  size_t echoes = 0;
  for (const auto& b : uart0) echoes += b.value == 'q';
  EXPECT_EQ(echoes, 1u);
  // Drop the echo and the walk is unbroken: the frame byte was queued once.
  std::vector<SentByte> frameBytes;
  for (const auto& b : uart0)
    if (b.value != 'q') frameBytes.push_back(b);
  uart0 = frameBytes;
  EXPECT_GT(expectWalkingOrderFrom(ms(20)), 70u);
  ASSERT_FALSE(uart0.empty()) << "nothing was sent";
  EXPECT_GT(uart0.back().start, ms(195)) << "the transmit chain kept running";
}

struct Phase {
  const char* name;
  bool afterCompletion;  // between the completing interrupt and the restart
};
void PrintTo(const Phase& phase, std::ostream* os) { *os << phase.name; }

class TransmitDoneAtEveryLoopInstruction : public InterruptTiming,
                                           public ::testing::WithParamInterface<Phase> {};

TEST_P(TransmitDoneAtEveryLoopInstruction, KeepsTheCursorInsideTheFrameAndTheWalkUnbroken) {
  const std::vector<uint32_t> loop = controlLoopInstructions();
  ASSERT_GE(loop.size(), 8u) << "the control loop was not found";

  for (uint32_t at : loop) {
    SCOPED_TRACE(::testing::Message() << "transmit-done raised at " << board.symbolize(at));
    Board fresh(image());
    std::vector<SentByte> sent;
    bool escaped = false;
    fresh.uart0.onTransmitStart = [&](uint8_t byte, Picos t) { sent.push_back({t, byte}); };
    fresh.cpu.onExceptionEntry = [&](int, uint32_t) { escaped = escaped || !cursorInsideFrame(fresh); };
    fresh.runFor(ms(50));
    if (GetParam().afterCompletion) {
      while (fresh.read8(fresh.address("txcomplete")) == 0) fresh.runFor(us(10));
    }
    ASSERT_TRUE(fresh.runToAddress(at, fresh.now() + ms(20)));
    const Picos raised = fresh.now();
    fresh.uart0.injectInterrupt(Uart::INT_TX);
    fresh.runFor(ms(60));

    EXPECT_FALSE(escaped) << "the cursor left txBuffer";
    const uint32_t cursor = fresh.read32(fresh.address("txPtr")) - fresh.address("txBuffer");
    EXPECT_LE(cursor, 8u);
    uart0 = sent;
    EXPECT_GT(expectWalkingOrderFrom(raised - ms(5)), 20u);
    ASSERT_FALSE(sent.empty()) << "nothing was sent";
    EXPECT_GT(sent.back().start, fresh.now() - ms(3)) << "the transmit chain stopped";
    EXPECT_FALSE(fresh.halted()) << fresh.haltReport();
  }
}

// From the moment main first enables interrupts until its control loop
// runs: the UART0 interrupt raised at each instruction (the first time it
// runs), as a stray interrupt with whatever status the UART holds, and, once
// the first byte is on its way, as an early transmit-done.
TEST_F(InterruptTiming, StartSequenceHoldsWithTheUart0InterruptAtEveryInstruction) {
  const uint32_t interruptsOn = var("IntMasterEnable") & ~1u;
  ASSERT_FALSE(controlLoopInstructions().empty()) << "no control loop found in main";
  const uint32_t loopHead = controlLoopInstructions().front();

  struct Point {
    uint32_t pc;
    bool firstByteQueued;
  };
  std::vector<Point> points;
  {
    Board probe(image());
    size_t queued = 0;
    probe.uart0.onQueued = [&](uint8_t) { ++queued; };
    ASSERT_TRUE(probe.runToAddress(interruptsOn, ms(50)));
    for (uint32_t a : allInstructions()) probe.cpu.setBreakpoint(a);
    while (probe.cpu.pc() != loopHead) {
      probe.runUntil(ms(60));
      ASSERT_EQ(probe.cpu.state(), CortexM4::State::Breakpoint) << "the control loop was not reached";
      const uint32_t pc = probe.cpu.pc();
      if (probe.cpu.currentException() == 0) points.push_back({pc, queued > 0});
      probe.cpu.clearBreakpoint(pc);
    }
  }
  ASSERT_GT(points.size(), 50u);

  for (const Point& point : points) {
    SCOPED_TRACE(::testing::Message() << "UART0 interrupt raised at " << board.symbolize(point.pc)
                                      << (point.firstByteQueued ? " as an early transmit-done" : " as a stray"));
    Board fresh(image());
    std::vector<uint8_t> sent;
    bool escaped = false;
    fresh.uart0.onTransmitStart = [&](uint8_t byte, Picos) { sent.push_back(byte); };
    fresh.cpu.onExceptionEntry = [&](int, uint32_t) { escaped = escaped || !cursorInsideFrame(fresh); };
    ASSERT_TRUE(fresh.runToAddress(interruptsOn, ms(50)));
    ASSERT_TRUE(fresh.runToAddress(point.pc, ms(60)));
    if (point.firstByteQueued) fresh.uart0.injectInterrupt(Uart::INT_TX);
    else fresh.nvic.setPending(Board::kUart0Exception);
    fresh.runUntil(ms(80));

    EXPECT_FALSE(fresh.halted()) << fresh.haltReport();
    EXPECT_FALSE(escaped) << "the cursor left txBuffer";
    EXPECT_EQ(fresh.pin("PJ0"), PinLevel::High) << "the start sequence did not finish";
    ASSERT_GE(sent.size(), 20u) << "the transmit chain was lost";
    // The first frame: 01 01 02 04 08 10 20 40, an early transmit-done may
    // add the 80 its lost count lets through; then whole frames.
    EXPECT_EQ(sent[0], 0x01);
    EXPECT_EQ(sent[1], 0x01);
    size_t i = 2;
    for (uint8_t expected = 0x02; expected != 0x80; expected = static_cast<uint8_t>(expected << 1), ++i)
      EXPECT_EQ(sent[i], expected) << "first frame byte " << i;
    if (sent[i] == 0x80) ++i;
    for (size_t k = 0; i < sent.size(); ++i, ++k)
      ASSERT_EQ(sent[i], kFrame[k % 8]) << "byte " << i << " after the first frame";
  }
}

INSTANTIATE_TEST_SUITE_P(Phases, TransmitDoneAtEveryLoopInstruction,
                         ::testing::Values(Phase{"MidFrame", false}, Phase{"AfterCompletion", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tm4c::testing
