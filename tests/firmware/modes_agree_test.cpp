// The shipped image run block by block and with fast-forward: the same pin
// changes in the same order with the same times, the same UART bytes, the
// same cycle and instruction counts, guest errors and end state, quiet, under
// every hostile receive line, with every injected fault, and stopped at odd
// moments in the middle of its loops.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/board_state.h"
#include "../support/hostile_line.h"
#include "board/board.h"
#include "periph/sysctl.h"

namespace tm4c::testing {
namespace {

BoardConfig withFastForward(bool fast) {
  BoardConfig config;
  config.fastForward = fast;
  return config;
}

const ElfImage& image() {
  static const ElfImage loaded = ElfImage::load(FIXTURE_ELF);
  return loaded;
}

// A board and everything an observer of it records.
struct Observed {
  explicit Observed(bool fast) : board(image(), withFastForward(fast)) {
    board.onPinChange([this](Picos t, const std::string& pin, PinLevel level) {
      pins << t << ' ' << pin << ' ' << static_cast<int>(level) << '\n';
    });
    board.uart0.onTransmitStart = [this](uint8_t byte, Picos t) { uart0 << t << ' ' << int(byte) << '\n'; };
  }
  // Registers, counts and the end of the run, at a stop.
  std::string state() const {
    std::ostringstream s;
    s << boardState(board) << " received " << board.uart0.counters().received << " transmitted "
      << board.uart0.counters().transmitted;
    for (const auto& e : board.guestErrors()) s << '\n' << e;
    return s.str();
  }

  Board board;
  std::ostringstream pins;
  std::ostringstream uart0;
  std::vector<std::shared_ptr<void>> attached;  // what drives the board; gone before it
};

// Runs `drive` on both boards, which compares them at each stop it makes.
// Returns the blocks each executed: block by block, then fast.
std::pair<uint64_t, uint64_t> expectSameRuns(const std::function<void(Observed&, const std::function<void()>&)>& drive,
                    const std::function<void(Observed&)>& setUp = nullptr) {
  Observed reference(false), fast(true);
  if (setUp) setUp(reference), setUp(fast);
  // Both are driven in lockstep, one stop at a time.
  std::vector<std::string> stops;
  drive(reference, [&] { stops.push_back(reference.state()); });
  size_t i = 0;
  drive(fast, [&] {
    ASSERT_LT(i, stops.size());
    ASSERT_EQ(fast.state(), stops[i]) << "at stop " << i;
    ++i;
  });
  EXPECT_EQ(i, stops.size());
  EXPECT_EQ(fast.state(), reference.state());
  EXPECT_TRUE(fast.pins.str() == reference.pins.str()) << "pin changes differ";
  EXPECT_TRUE(fast.uart0.str() == reference.uart0.str()) << "UART0 bytes differ";
  EXPECT_EQ(reference.board.cpu.passesSkipped(), 0u);
  return {reference.board.cpu.blocksExecuted(), fast.board.cpu.blocksExecuted()};
}

TEST(ModesAgree, TenQuietSeconds) {
  const auto [reference, fast] = expectSameRuns([](Observed& o, const std::function<void()>& stop) {
    for (int s = 0; s < 10; ++s) {
      o.board.runFor(kPicosPerS);
      stop();
    }
  });
  EXPECT_LT(fast * 1000, reference) << "the idle loops were not skipped";
}

// Stops at many odd moments, most of them inside the control loop's poll or
// the LED's 1 ms countdown.
TEST(ModesAgree, StoppedInTheMiddleOfLoops) {
  const auto [reference, fast] = expectSameRuns([](Observed& o, const std::function<void()>& stop) {
    Picos step = 7 * kPicosPerUs + 13;
    while (o.board.now() < 300 * kPicosPerMs) {
      o.board.runFor(step);
      step = step * 5 % (997 * kPicosPerUs) + 1;
      stop();
    }
  });
  EXPECT_LT(fast * 10, reference);
}

class ModesAgreeUnderHostileLine : public ::testing::TestWithParam<LineScenario> {};

TEST_P(ModesAgreeUnderHostileLine, ForTenSeconds) {
  const auto [reference, fast] = expectSameRuns(
      [](Observed& o, const std::function<void()>& stop) {
        for (int s = 0; s < 10; ++s) {
          o.board.runFor(kPicosPerS);
          stop();
        }
      },
      [this](Observed& o) { o.attached.push_back(std::make_shared<HostileLine>(o.board, GetParam(), 1)); });
  EXPECT_LT(fast * 10, reference);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ModesAgreeUnderHostileLine, ::testing::ValuesIn(hostileScenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

struct Fault {
  const char* name;
  std::function<void(Observed&, const std::function<void()>&)> drive;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class ModesAgreeWithFault : public ::testing::TestWithParam<Fault> {};

TEST_P(ModesAgreeWithFault, ToTheEnd) { expectSameRuns(GetParam().drive); }

const std::vector<Fault>& faults() {
  static const std::vector<Fault> all = {
      {"PllNeverLocks",
       [](Observed& o, const std::function<void()>& stop) {
         o.board.sysctl.setPllNeverLocks(true);
         o.board.runFor(500 * kPicosPerMs);
         stop();
       }},
      {"SpuriousInterrupt",
       [](Observed& o, const std::function<void()>& stop) {
         o.board.runFor(50 * kPicosPerMs);
         stop();
         o.board.nvic.write(Nvic::ISER0, 1);
         o.board.nvic.setPending(16);
         o.board.runFor(10 * kPicosPerMs);
         stop();
       }},
      {"GatedPeripheral",
       [](Observed& o, const std::function<void()>& stop) {
         o.board.runFor(50 * kPicosPerMs);
         stop();
         constexpr uint32_t kPortNGate = 1u << 12;
         o.board.sysctl.write(sysctl::RCGCGPIO, o.board.sysctl.read(sysctl::RCGCGPIO) & ~kPortNGate);
         o.board.runFor(30 * kPicosPerMs);
         stop();
       }},
      {"TransmitInterruptSweptOverTheStart",
       [](Observed& o, const std::function<void()>& stop) {
         for (int i = 0; i < 40; ++i) {
           o.board.runFor(997 * kPicosPerUs);
           o.board.uart0.injectInterrupt(Uart::INT_TX);
           stop();
         }
         o.board.runFor(kPicosPerS);
         stop();
       }},
  };
  return all;
}

INSTANTIATE_TEST_SUITE_P(Faults, ModesAgreeWithFault, ::testing::ValuesIn(faults()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tm4c::testing
