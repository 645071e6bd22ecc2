// Drives UART0's receive line (PA0) with what a fixture left on a bench may
// get: a flood of random bytes, bursts at random times, framing errors and
// breaks, senders a few percent fast or slow. Deterministic: the same seed
// gives the same line, byte for byte and edge for edge.
#pragma once

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "board/board.h"
#include "periph/serial_line.h"

namespace tm4c::testing {

struct LineScenario {
  const char* name;
  bool flood;           // back to back for the whole run, else bursts with idle gaps
  int32_t skewPpm;      // the sender's clock error; +30000 is 3 % fast
  unsigned framingErrorPercent;
  unsigned breakPercent;  // chance that a burst is followed by a break
  // Frames a second the stream still carries: a flood's echoes take most
  // of the line, since every received byte goes back out on it.
  unsigned minFramesPerSecond;
};

inline void PrintTo(const LineScenario& scenario, std::ostream* os) { *os << scenario.name; }

inline const std::vector<LineScenario>& hostileScenarios() {
  static const std::vector<LineScenario> scenarios = {
      {"Flood", true, 0, 0, 0, 1},
      {"FloodThreePercentFast", true, +30000, 0, 0, 1},  // outruns the echo: the FIFO fills, echoes drop
      {"Bursts", false, 0, 0, 0, 30},
      {"FramingErrorsAndBreaks", false, 0, 20, 30, 30},
      {"ThreePercentFast", false, +30000, 0, 0, 30},
      {"ThreePercentSlow", false, -30000, 0, 0, 30},
  };
  return scenarios;
}

class HostileLine {
 public:
  static constexpr unsigned kBaud = 4800;
  static constexpr size_t kChunk = 64;  // bytes queued at a time in a flood
  static constexpr Picos kFirstByte = 100 * kPicosPerMs;

  HostileLine(Board& board, const LineScenario& scenario, uint64_t seed)
      : board_(board), scenario_(scenario), random_(seed), line_(board.scheduler, board.uart0RxIn),
        bit_(BitPeriod::ofBaud(kBaud).withSkewPpm(scenario.skewPpm)) {
    board.scheduler.at(kFirstByte, [this] { next(); });
  }

  // No new run of bytes starts after `t`; the line then stays idle.
  void stopAt(Picos t) { stopAt_ = t; }
  uint64_t bytesSent() const { return bytesSent_; }
  uint64_t breaksSent() const { return breaksSent_; }

 private:
  uint64_t below(uint64_t n) { return random_() % n; }

  // Queues the next run of bytes and comes back when it has gone out.
  void next() {
    if (board_.scheduler.now() >= stopAt_) return;
    const size_t count = scenario_.flood ? kChunk : 1 + below(40);
    std::vector<uint8_t> bytes(count);
    std::vector<size_t> framingErrors;
    for (size_t i = 0; i < count; ++i) {
      bytes[i] = static_cast<uint8_t>(random_());
      if (below(100) < scenario_.framingErrorPercent) framingErrors.push_back(i);
    }
    Picos end = line_.send(bytes, SerialTransmitter::Options(bit_, std::nullopt, framingErrors));
    bytesSent_ += count;
    if (below(100) < scenario_.breakPercent) {
      end = line_.sendBreak((1 + below(50)) * kPicosPerMs, end);
      ++breaksSent_;
    }
    const Picos idle = scenario_.flood ? 0 : below(500) * kPicosPerMs;
    board_.scheduler.at(end + idle, [this] { next(); });
  }

  Board& board_;
  LineScenario scenario_;
  std::mt19937_64 random_;
  SerialTransmitter line_;
  BitPeriod bit_;
  uint64_t bytesSent_ = 0, breaksSent_ = 0;
  Picos stopAt_ = kNever;
};

}  // namespace tm4c::testing
