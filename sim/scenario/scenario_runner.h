// Runs a scenario's steps against the board as virtual time passes. The run
// loop asks horizon() how far the board may run before a step needs looking
// at, runs it, and calls advance(); the board's UART bytes and pin changes
// reach the steps as they happen, each with its own time, so a wait ends at
// the byte or edge that satisfied it, however far the board ran past it.
//
// Each step prints one line as it is decided: PASS or FAIL, the virtual time,
// what was seen and what was expected. An expectation that fails is recorded
// and the scenario goes on; a wait that times out ends it (what follows would
// run against a firmware in an unknown state), as does the end of the run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "scenario/scenario.h"

namespace tm4c {

class ScenarioRunner {
 public:
  struct Failure {
    int line;
    std::string keyword;
    std::string message;
  };
  // `writeUart` puts bytes on UART n's receive line from `at` on, at the
  // rate the firmware set; `print` takes each finished line.
  using WriteUart = std::function<void(unsigned n, const std::string& bytes, Picos at)>;
  using Print = std::function<void(const std::string& line)>;

  // Resolves symbols and register names; throws ScenarioError (FILE:LINE)
  // for one the image or the board does not have.
  ScenarioRunner(Board& board, Scenario scenario, WriteUart writeUart, Print print);

  // Every byte UART n starts to send.
  void uartByte(unsigned n, uint8_t byte, Picos t);
  // When the board must next stop for the scenario; kNever when it is over.
  Picos horizon() const;
  // Starts and decides the steps that can be at the board's time.
  void advance();
  // The run ended before the scenario did (`why`: "the firmware halted ...").
  void endRun(const std::string& why);

  bool finished() const { return index_ >= scenario_.steps.size() || stopped_; }
  bool passed() const { return finished() && failures_.empty(); }
  const Scenario& scenario() const { return scenario_; }
  const std::vector<Failure>& failures() const { return failures_; }
  // "scenario "NAME": PASSED, 12 steps in 1.5 s of virtual time", or FAILED.
  std::string verdictLine() const;
  // Virtual time the scenario took, to its last decided step.
  Picos elapsed() const { return lastDecided_; }

 private:
  enum class Outcome { Pending, Pass, Fail };
  struct PinEdge {
    Picos time;
    bool level;
  };
  const ScenarioStep& current() const { return scenario_.steps[index_]; }
  void start(const ScenarioStep& s);
  Outcome poll(const ScenarioStep& s);
  Outcome judgeWindow(const ScenarioStep& s);
  Outcome checkMemory(const ScenarioStep& s);
  Outcome checkRegister(const ScenarioStep& s);
  void pinChange(Picos t, const std::string& pin, PinLevel level);
  void driveFromOutside(const ScenarioStep& s, std::optional<bool> level);
  bool findPattern(const ScenarioStep& s, const std::string& in, size_t& end) const;
  void decide(Outcome outcome, Picos at, const std::string& what);
  void stopAt(Picos t);
  bool pinHigh(const std::string& pin) const;

  Board& board_;
  Scenario scenario_;
  WriteUart writeUart_;
  Print print_;
  std::vector<Board::Register> registers_;  // per step, for expect-register

  size_t index_ = 0;
  bool started_ = false, stopped_ = false;
  Picos stepStart_ = 0;
  Picos lastDecided_ = 0;
  // A wait satisfied by an event, at that event's time.
  bool eventSeen_ = false;
  Picos eventTime_ = 0;
  std::string eventWhat_;
  // Bytes each UART sent since the last wait-uart match used them up.
  std::array<std::string, Board::kUarts> unmatched_;
  std::array<std::vector<Picos>, Board::kUarts> unmatchedTimes_;  // when each of those started
  // Uses up UART n's unmatched output through byte `end`, returning when that
  // last byte started.
  Picos consume(unsigned n, size_t end);
  std::string windowBytes_;  // expect-no-uart: the bytes in its window
  bool initialLevel_ = false;
  std::vector<PinEdge> edges_;  // expect-pin over a window
  std::vector<Failure> failures_;
  size_t passes_ = 0;
};

}  // namespace tm4c
