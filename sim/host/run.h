// One run of the virtual board as tm4c-sim makes it: the board built from the
// image, and what the command line attaches to it (the pins it drives, the
// UARTs' input files, logs and pseudo-terminals, the VCD, the summary file,
// the GDB server). execute() steps the board to the end, then finishes the files and
// gives the summary and the exit status.
//
// With a terminal or a debugger and no --for, the run is paced to the wall
// clock and sleeps between chunks of virtual time: it waits in poll() on the
// pseudo-terminals, the debugger's socket and the stop signals, until the
// next chunk is due or one of them has something, so an idle session costs
// almost nothing.
#pragma once

#include <memory>
#include <string>
#include <optional>
#include <stdexcept>
#include <vector>

#include "board/board.h"
#include "cli/options.h"
#include "core/elf_image.h"
#include "periph/i2c_eeprom.h"
#include "host/pacer.h"
#include "trace/stream_stats.h"
#include "trace/uart_traffic.h"

namespace tm4c {

class GdbServer;
class OutputFile;
class PinTrace;
class ScenarioRunner;
class SsiLog;
class UartPorts;
class VcdWriter;

// The machine's limits leave the run too little of something (address space
// for the CPU library). One line saying what to raise.
class ResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Run {
 public:
  // Checks every input before an output file is created, then builds the
  // board and attaches the outputs. Throws std::invalid_argument (a port that
  // cannot be had), ImageError, InputError, OutputError, ResourceError and
  // StoppedWaiting with a one-line message.
  explicit Run(const Options& options);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Runs to the end (--for, a signal, a fault, a failed write, the
  // debugger's kill), finishes the outputs, prints the summary; returns the
  // exit status.
  int execute();

 private:
  void attachTraces();
  void attachSsiBuses();
  void attachI2cDevices();
  void attachHost();
  void attachScenario();
  // The scenario's lines on stdout as they come; the first that cannot be
  // written fails the run as any output does.
  void printScenarioLine(const std::string& line);
  void endScenario();
  void loop();
  bool over() const;
  // Virtual time paced to the wall clock.
  bool paced() const;
  // Waits up to `timeoutMs` (-1: no limit) for a host event, then serves
  // the debugger and the terminals.
  void serveHost(int timeoutMs);
  void drainAfterHalt();
  bool outputFailed() const;
  int finish();

  const Options& options_;
  const ElfImage image_;
  // Devices on the I2C buses, made before the board and gone after it.
  std::vector<std::pair<unsigned, std::unique_ptr<I2cEeprom>>> i2cEeproms_;
  std::optional<Board> board_;
  std::unique_ptr<UartPorts> uarts_;
  std::unique_ptr<VcdWriter> vcd_;
  std::unique_ptr<PinTrace> pins_;
  std::unique_ptr<OutputFile> json_;
  std::vector<std::unique_ptr<SsiLog>> ssiLogs_;
  std::vector<OutputFile*> outputs_;  // written as the run goes: stopped at the first failure
  std::unique_ptr<GdbServer> gdb_;
  std::unique_ptr<ScenarioRunner> scenario_;
  std::unique_ptr<OutputFile> junit_;
  std::string stdoutError_;
  bool stdoutCut_ = false;
  StreamStats stats_;
  UartTraffic traffic_;
  Pacer pacer_;
  bool paced_ = false;
  Picos end_ = kNever;
  bool strictStop_ = false;  // --strict and the firmware made a guest error
  std::optional<Picos> haltedAt_;  // when the firmware halted, if it did
  std::vector<std::pair<Picos, std::string>> resetLog_;  // the chip's resets
};

}  // namespace tm4c
