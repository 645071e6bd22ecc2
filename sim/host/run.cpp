#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "cli/exit_codes.h"
#include "cli/input_file.h"
#include "cli/stop_signals.h"
#include "host/console.h"
#include "host/gdb_server.h"
#include "host/progress.h"
#include "host/uart_ports.h"
#include "scenario/junit.h"
#include "scenario/scenario_runner.h"
#include "trace/output_file.h"
#include "trace/pin_trace.h"
#include "trace/run_summary.h"
#include "trace/ssi_log.h"
#include "periph/i2c_eeprom.h"
#include "trace/uart_log.h"
#include "trace/vcd_writer.h"

namespace tm4c {

namespace {

constexpr Picos kRunChunk = 10 * kPicosPerMs;  // how often signals and failed writes are looked at
// Unpaced with a debugger or a terminal attached: how often their input is
// looked at.
constexpr Picos kHostChunk = 1 * kPicosPerMs;
// Paced: the board runs a chunk at a time, once the wall clock has passed its
// end, and sleeps in between. While a terminal is connected a chunk is no
// longer than a character on its line, so a character's end is known before
// it is due there, and the board stops at it to write it on time.
constexpr Picos kPacedChunk = 20 * kPicosPerMs;
// Held by the debugger: how often a terminal that hung up is looked at again.
constexpr int kHeldPollMs = 100;
// Held for --pty-wait: how often the terminals are looked at.
constexpr int kTerminalPollMs = 20;
constexpr Picos kPaceSlack = 100 * kPicosPerMs;
// After a halt the UARTs finish what they were sending, for at most this
// long: a full FIFO at 300 baud takes about 0.6 s.
constexpr Picos kDrainLimit = 1 * kPicosPerS;

// The CPU library reserves a 1 GiB translation buffer when the board is
// built, and ends the process when it cannot; some room for the rest.
constexpr size_t kTranslationBuffer = size_t(1) << 30;
constexpr size_t kAddressSpaceNeeded = kTranslationBuffer + (size_t(128) << 20);

void note(const std::string& line) { console::note(line); }

void reportGuestError(const std::string& line) { console::note("guest: " + line); }

// Repeats of a report were only counted during the run; say how many.
void reportRepeats(const Board& board) {
  for (const Board::RepeatedReport& r : board.repeatedGuestErrors()) {
    char addresses[64] = "";
    if (r.lowest != r.highest)
      std::snprintf(addresses, sizeof addresses, ", addresses 0x%08x to 0x%08x", r.lowest, r.highest);
    std::fprintf(stderr, "tm4c-sim: guest: %llu times in all%s: %s\n", static_cast<unsigned long long>(r.count),
                 addresses, r.line.c_str());
  }
  if (board.untrackedGuestErrors())
    std::fprintf(stderr, "tm4c-sim: guest: %llu more reports not shown (over %zu different ones)\n",
                 static_cast<unsigned long long>(board.untrackedGuestErrors()), Board::kDistinctGuestErrors);
}

std::string addressSpaceAdvice() {
  rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  return "the address-space limit (ulimit -v " + std::to_string(limit.rlim_cur / 1024) +
         ") leaves no room for the CPU library's 1 GiB translation buffer; raise it to at least ulimit -v " +
         std::to_string(kAddressSpaceNeeded / 1024 + 64 * 1024) + " or lift it";
}

// Under an address-space limit, the translation buffer must fit: asked for
// here, so the run can say what to raise instead of the library ending the
// process with a message of its own.
void checkAddressSpace() {
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  void* trial = mmap(nullptr, kAddressSpaceNeeded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (trial == MAP_FAILED) throw ResourceError(addressSpaceAdvice());
  munmap(trial, kAddressSpaceNeeded);
}

// Should the library still end the process while the board is built, the
// line is ours and the status says it was a limit, not the firmware.
volatile bool buildingBoard = false;
int savedStderr = -1;

void onExitWhileBuilding() {
  if (!buildingBoard) return;
  if (savedStderr >= 0) dup2(savedStderr, STDERR_FILENO);
  note(addressSpaceAdvice());
  _exit(exit_code::kResources);
}

// While the board is built, the library's own messages are kept off stderr.
class BuildingBoard {
 public:
  BuildingBoard() {
    static const bool registered = std::atexit(onExitWhileBuilding) == 0;
    (void)registered;
    std::fflush(stderr);
    savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedStderr >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
    buildingBoard = true;
  }
  ~BuildingBoard() {
    buildingBoard = false;
    if (savedStderr >= 0) {
      dup2(savedStderr, STDERR_FILENO);
      close(savedStderr);
      savedStderr = -1;
    }
  }
};

// Every output can be in the making at once; each needs a slot for its
// hidden file.
static_assert(1 + kUartCount + 1 + 1 + 2 + kSsiCount + kI2cCount <= kMaxOutputFiles,
              "the VCD, every UART log, the summary, the JUnit report, flash, EEPROM, every SSI log and I2C EEPROM");

ElfImage loadInputs(const Options& options) {
  // Stop signals are handled from the start, before any output file exists.
  installStopSignals();
  // Every input is checked before an output file is created.
  std::vector<FileRole> files{{"the firmware file", options.firmware, false}};
  for (unsigned n = 0; n < kUartCount; ++n)
    files.push_back({"--uart" + std::to_string(n) + "-in", options.uart[n].inPath, false});
  files.push_back({"--scenario", options.scenarioPath, false});
  for (unsigned n = 0; n < kSsiCount; ++n) {
    files.push_back({"--ssi" + std::to_string(n) + "-in", options.ssi[n].inPath, false});
    files.push_back({"--ssi" + std::to_string(n) + "-log", options.ssi[n].logPath, true});
  }
  files.push_back({"--vcd", options.vcdPath, true});
  for (unsigned n = 0; n < kUartCount; ++n)
    files.push_back({"--uart" + std::to_string(n) + "-log", options.uart[n].logPath, true});
  files.push_back({"--summary-json", options.summaryJsonPath, true});
  files.push_back({"--junit", options.junitPath, true});
  // Read at the start and written at the end: no other output may share it.
  files.push_back({"--flash", options.flashPath, false});
  files.push_back({"--eeprom", options.eepromPath, false});
  for (unsigned n = 0; n < kI2cCount; ++n)
    files.push_back({"--i2c" + std::to_string(n) + "-eeprom", options.i2cEeprom[n].path, false});
  refuseSharedFiles(files);
  return ElfImage::load(options.firmware);
}

// A memory kept across runs, written whole under its name.
void saveMemory(const std::string& path, const std::string& what, const std::vector<uint8_t>& content) {
  OutputFile file(path, what);
  file.write(reinterpret_cast<const char*>(content.data()), content.size());
  file.commit();
}

// Names each stream given up at a stop signal and what it lost; true if any.
bool reportCutStreams(const std::vector<OutputFile*>& outputs) {
  bool any = false;
  for (const OutputFile* o : outputs) {
    if (!o->cut()) continue;
    any = true;
    note("the program reading " + o->path() + " took nothing more after " + signalName(stopSignal()) +
         " (it had stopped reading, or went); the " + std::to_string(o->dropped()) + " bytes it had not taken were dropped");
  }
  return any;
}

}  // namespace

Run::Run(const Options& options) : options_(options), image_(loadInputs(options)) {
  checkAddressSpace();
  try {
    BoardConfig config;
    config.fastForward = options.fastForward;
    if (options.sramSeed) config.sramSeed = *options.sramSeed;
    if (!options.flashPath.empty()) config.flash = readSavedMemory("--flash", options.flashPath, Board::kFlashSize);
    if (!options.eepromPath.empty()) config.eeprom = readSavedMemory("--eeprom", options.eepromPath, eeprom::kBytes);
    BuildingBoard building;
    board_.emplace(image_, config);  // checks the image's layout against the chip's memory
  } catch (const ImageError& e) {
    throw ImageError(options.firmware + ": " + e.what());
  }
  attachI2cDevices();  // their files are inputs, read before any output is made
  for (const PinStimulus& stimulus : options.pins) drivePin(*board_, stimulus, note);
  for (AnalogStimulus stimulus : options.analog) {
    readAnalogSamples(stimulus);
    driveAnalog(*board_, stimulus);
  }
  if (options.dieCelsius) board_->setDieTemperature(*options.dieCelsius);
  end_ = options.duration.value_or(kNever);
  attachTraces();
  attachScenario();
  attachHost();
}

Run::~Run() = default;

void Run::attachTraces() {
  Board& board = *board_;
  // Input files are read, then the logs and the terminals opened.
  uarts_ = std::make_unique<UartPorts>(board, options_.uart, note);
  if (!options_.vcdPath.empty()) vcd_ = std::make_unique<VcdWriter>(options_.vcdPath, options_.vcdBus);
  if (!options_.summaryJsonPath.empty())
    json_ = std::make_unique<OutputFile>(options_.summaryJsonPath, "the summary");
  if (vcd_) outputs_.push_back(&vcd_->file());
  for (UartLog* log : uarts_->logs()) outputs_.push_back(&log->file());
  attachSsiBuses();
  board.onGuestError = [this](const std::string& line) {
    reportGuestError(line);
    if (options_.strict) {
      strictStop_ = true;
      board_->requestStop();
    }
  };
  // Reports made while the board was built (a reset that found a bad vector table) count too.
  if (options_.strict && board.guestErrorCount()) strictStop_ = true;
  // The pins --pin drives are traced whatever --trace says, and the bus
  // vector needs its eight pins.
  std::vector<std::string> alsoTraced;
  for (const PinStimulus& stimulus : options_.pins) alsoTraced.push_back(stimulus.pin);
  if (options_.vcdBus)
    for (unsigned bit = 0; bit < 8; ++bit) alsoTraced.push_back("PK" + std::to_string(bit));
  pins_ = std::make_unique<PinTrace>(board, options_.trace, alsoTraced, vcd_.get());
  // Each reset of the chip where it happened: in the VCD, the UART logs and the summary.
  board.onReset([this](Picos t, ResetCause cause) {
    const std::string what = std::string("reset: ") + resetCauseName(cause);
    if (vcd_) vcd_->comment(t, what);
    for (UartLog* log : uarts_->logs()) log->note(t, what);
    resetLog_.emplace_back(t, resetCauseName(cause));
  });
  uarts_->onTransmit = [this](unsigned n, uint8_t byte, Picos t) {
    if (n == 0) stats_.uartByte(t, byte);
    traffic_.sent(n, byte);
    if (scenario_) scenario_->uartByte(n, byte, t);
  };
}

// The scenario file was read with the other inputs' checks; its symbols and
// registers are checked against the image and the board here, before the
// run starts.
void Run::attachScenario() {
  if (options_.scenarioPath.empty()) return;
  Scenario scenario = loadScenario(options_.scenarioPath);
  for (const ScenarioStep& s : scenario.steps)
    if (s.kind == ScenarioStep::Kind::WriteUart && uarts_->hasPty(s.uart))
      throw std::invalid_argument(scenario.path + ":" + std::to_string(s.line) + ": write-uart sends to UART" +
                                  std::to_string(s.uart) + ", which --uart" + std::to_string(s.uart) +
                                  "-pty feeds; a line has one sender: drop one of the two");
  scenario_ = std::make_unique<ScenarioRunner>(
      *board_, std::move(scenario),
      [this](unsigned n, const std::string& bytes, Picos at) { uarts_->write(n, bytes, at); },
      [this](const std::string& line) { printScenarioLine(line); });
  if (!options_.junitPath.empty()) junit_ = std::make_unique<OutputFile>(options_.junitPath, "the JUnit report");
}

void Run::printScenarioLine(const std::string& line) {
  if (!stdoutError_.empty() || stdoutCut_) return;
  console::clearStatus();
  stdoutError_ = console::writeStdout(line + "\n", "the scenario's lines", stdoutCut_);
  if (!stdoutError_.empty() && !stdoutCut_) note(stdoutError_);
}

// A scenario the run ended before it was done fails at the step it was on.
void Run::endScenario() {
  if (!scenario_) return;
  Board& board = *board_;
  if (!scenario_->finished()) {
    if (board.halted()) scenario_->endRun("the firmware " + board.haltReport());
    else if (strictStop_) scenario_->endRun("--strict: a guest error ended the run");
    else if (stopSignal()) scenario_->endRun(std::string(signalName(stopSignal())) + " ended the run");
    else if (gdb_ && gdb_->killed()) scenario_->endRun("the debugger's kill ended the run");
    else if (outputFailed()) scenario_->endRun("an output failed, which ended the run");
    else scenario_->endRun("the run reached its --for " + formatSeconds(end_));
  }
  printScenarioLine(scenario_->verdictLine());
}

// Devices answering from --ssiN-in files, and the --ssiN-log logs.
void Run::attachSsiBuses() {
  Board& board = *board_;
  for (unsigned n = 0; n < kSsiCount; ++n) {
    const SsiOptions& o = options_.ssi[n];
    if (!o.inPath.empty()) {
      auto bytes = std::make_shared<std::vector<uint8_t>>(readUartInput("--ssi" + std::to_string(n) + "-in", o.inPath));
      auto next = std::make_shared<size_t>(0);
      board.attachSsiDevice(n, [bytes, next](unsigned bits) {
        uint16_t frame = 0;
        for (unsigned taken = 0; taken < bits; taken += 8)
          frame = static_cast<uint16_t>(frame << 8 | (*next < bytes->size() ? (*bytes)[(*next)++] : 0xFF));
        return frame;
      });
    }
    if (o.logPath.empty()) continue;
    ssiLogs_.push_back(std::make_unique<SsiLog>(o.logPath));
    SsiLog* log = ssiLogs_.back().get();
    outputs_.push_back(&log->file());
    Ssi& ssi = board.ssi(n);
    ssi.onFrame = [log](Picos start, uint16_t sent, uint16_t received, unsigned bits) {
      log->frame(start, sent, received, bits);
    };
    ssi.fss().onChange([log, &board](bool level) { log->frameSignal(board.scheduler.now(), level); });
  }
}

// The --i2cN-eeprom parts, from their files where those exist.
void Run::attachI2cDevices() {
  for (unsigned n = 0; n < kI2cCount; ++n) {
    const I2cEepromOption& o = options_.i2cEeprom[n];
    if (!o.size) continue;
    std::vector<uint8_t> content;
    if (!o.path.empty()) content = readSavedMemory("--i2c" + std::to_string(n) + "-eeprom", o.path, o.size);
    if (content.empty()) content.assign(o.size, 0xFF);
    i2cEeproms_.emplace_back(n, std::make_unique<I2cEeprom>(o.address, std::move(content), board_->scheduler));
    board_->attachI2cDevice(n, *i2cEeproms_.back().second);
  }
}

// A debugger is an output the user asked for: one that cannot be had ends
// the run before it starts.
void Run::attachHost() {
  try {
    if (options_.gdbPort) gdb_ = std::make_unique<GdbServer>(*board_, *options_.gdbPort, options_.gdbWait, note);
  } catch (const std::runtime_error& e) {
    throw std::invalid_argument(e.what());
  }
  // An unpaced run is over in moments: say so before a user reaches for the terminal.
  if (options_.ptyWait) note("the processor waits at reset until a program opens each terminal");
  else if (uarts_->anyPty() && !paced())
    note(std::string("the run is not paced to the wall clock (") + (options_.duration ? "--for" : "--no-realtime") +
         "): it may be over before a program opens the terminal; --pty-wait holds the processor at reset until one does");
}

bool Run::over() const {
  if (scenario_ && scenario_->finished()) return true;
  if (!stdoutError_.empty()) return true;
  if (stopSignal() || board_->now() >= end_ || (gdb_ && gdb_->killed())) return true;
  if (strictStop_) return true;
  for (const OutputFile* o : outputs_)
    if (o->failed()) return true;
  return false;
}

void Run::serveHost(int timeoutMs) {
  std::vector<pollfd> fds;
  if (stopSignalFd() >= 0) fds.push_back({stopSignalFd(), POLLIN, 0});
  if (gdb_) gdb_->watch(fds);
  uarts_->watch(fds);
  if (::poll(fds.data(), fds.size(), timeoutMs) < 0) fds.clear();
  if (gdb_) gdb_->serve(fds);
  // A typed byte starts on the line when it was typed: on a paced run, where
  // the wall clock is, which the board has not reached yet.
  uarts_->serve(paced_ ? std::max(board_->now(), pacer_.allowed()) : board_->now());
}

bool Run::paced() const { return options_.realtime.value_or((gdb_ || uarts_->anyPty()) && !options_.duration); }

void Run::loop() {
  Board& board = *board_;
  const bool hostAttached = gdb_ || uarts_->anyPty();
  paced_ = paced();
  const bool paced = paced_;
  const Picos chunk = paced ? kPacedChunk : hostAttached ? kHostChunk : kRunChunk;
  pacer_.anchor(board.now());
  Progress progress(!options_.quiet && isatty(STDERR_FILENO), options_.duration);
  while (!over()) {
    if (hostAttached) serveHost(0);
    if (options_.ptyWait && !uarts_->allPtysOpened()) {
      // Held at reset until a program has opened every terminal.
      serveHost(kTerminalPollMs);
      pacer_.anchor(board.now());
      continue;
    }
    if (gdb_ && gdb_->holding()) {
      // Virtual time stands still while the debugger holds the target.
      serveHost(kHeldPollMs);
      pacer_.anchor(board.now());
      continue;
    }
    if (board.halted() || over()) break;
    if (scenario_) {
      scenario_->advance();
      if (over()) break;
    }
    uarts_->deliver(board.now());
    const Picos step = paced ? std::min(chunk, uarts_->shortestCharacter().value_or(chunk)) : chunk;
    Picos until = std::min(end_, board.now() + step);
    if (const auto due = uarts_->nextDelivery()) until = std::min(until, *due);
    if (scenario_) until = std::min(until, std::max(scenario_->horizon(), board.now() + 1));
    if (paced) {
      pacer_.keepUp(board.now(), kPaceSlack);
      if (pacer_.allowed() < until) {
        // Asleep until the wall clock reaches the chunk's end, or a host
        // event (a typed byte, a debugger's packet, a signal) comes first.
        serveHost(pacer_.millisecondsUntil(until));
        continue;
      }
    }
    board.runUntil(until);
    if (scenario_) scenario_->advance();
    uarts_->deliver(board.now());
    if (gdb_) gdb_->afterRun();
    for (auto* o : outputs_) o->flushStream();
    progress.update(board.now(), stats_.bytes(), stats_.frames());
  }
  // Every byte the UARTs began reaches its terminal.
  uarts_->deliver(kNever);
  progress.clear();
}

// Bytes still in a UART when the firmware halted reach the logs, the
// terminals and the VCD: the peripherals run on, the processor standing still.
void Run::drainAfterHalt() {
  Board& board = *board_;
  if (!board.halted() || strictStop_) return;
  haltedAt_ = board.now();
  const Picos limit = std::min(end_, board.now() + kDrainLimit);
  board.runPeripheralsUntil(limit, [&] { return !board.uartsSending() || stopSignal() || outputFailed(); });
}

bool Run::outputFailed() const {
  return std::any_of(outputs_.begin(), outputs_.end(), [](const OutputFile* o) { return o->failed(); });
}

int Run::execute() {
  const auto wallStart = std::chrono::steady_clock::now();
  loop();
  drainAfterHalt();
  endScenario();
  Board& board = *board_;
  const bool killed = gdb_ && gdb_->killed();
  if (gdb_) gdb_->finish(board.halted() ? exit_code::kFirmwareFault : exit_code::kOk);

  RunSummary summary;
  summary.virtualTime = board.now();
  summary.asked = options_.duration;
  summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  summary.stopSignal = board.now() < end_ ? stopSignal() : 0;
  summary.killedByDebugger = killed && !summary.stopSignal && board.now() < end_;
  summary.instructions = board.cpu.instructions();
  summary.cycles = board.clock.cycles();
  summary.resets = board.resets();
  summary.resetLog = resetLog_;
  summary.uarts = traffic_.figures(board);
  summary.pinEdges = pins_->edges();
  // The first failed write is reported at once; the other outputs are still
  // completed and kept, and each that cannot be is named.
  for (const OutputFile* o : outputs_) {
    if (!o->failed()) continue;
    summary.outputError = o->error();
    note(summary.outputError + "; the run stopped at virtual " + formatSeconds(board.now()));
    break;
  }
  if (summary.outputError.empty() && !stdoutError_.empty() && !stdoutCut_) summary.outputError = stdoutError_;
  auto complete = [&](const std::function<void()>& finish) {
    try {
      finish();
    } catch (const OutputError& e) {
      if (e.what() != summary.outputError) note(e.what());
      if (summary.outputError.empty()) summary.outputError = e.what();
    }
  };
  if (vcd_) complete([&] { vcd_->finish(board.now()); });
  if (junit_) complete([&] {
      junit_->write(junitXml(*scenario_));
      junit_->commit();
    });
  for (UartLog* log : uarts_->logs()) complete([&] { log->finish(); });
  for (auto& log : ssiLogs_) complete([&] { log->finish(); });
  if (!options_.flashPath.empty()) complete([&] { saveMemory(options_.flashPath, "the --flash file", board.flashContent()); });
  if (!options_.eepromPath.empty())
    complete([&] { saveMemory(options_.eepromPath, "the --eeprom file", board.eepromContent()); });
  for (const auto& bus : i2cEeproms_) {
    const std::string& path = options_.i2cEeprom[bus.first].path;
    const std::string what = "the --i2c" + std::to_string(bus.first) + "-eeprom file";
    if (!path.empty()) complete([&] { saveMemory(path, what, bus.second->content()); });
  }
  if (vcd_) summary.vcdMoved = vcd_->moved();
  summary.terminalDrops = uarts_->terminalDrops();
  reportRepeats(board);
  summary.guestErrors = board.guestErrorCount();
  if (board.halted()) summary.fault = board.haltReport();
  summary.haltedAt = haltedAt_;

  summary.endedByGuestError = strictStop_;
  bool streamCut = reportCutStreams(outputs_) || stdoutCut_;
  auto status = [&] {
    if (!summary.outputError.empty()) return exit_code::kOutputFailed;
    if (strictStop_) return exit_code::kGuestError;
    if (board.halted()) return exit_code::kFirmwareFault;
    // A stream given up at a stop signal ends the run as the signal asked,
    // with or without --for: its output is not whole.
    if (streamCut || (summary.stopSignal && options_.duration)) return exit_code::kSignalBase + stopSignal();
    if (summary.killedByDebugger && options_.duration) return exit_code::kKilledByDebugger;
    if (scenario_ && !scenario_->passed()) return exit_code::kScenarioFailed;
    return exit_code::kOk;
  };
  summary.exitStatus = status();
  // The summary on stdout before the JSON, so the JSON's status counts a
  // stdout that could not be written.
  if (!options_.quiet) {
    bool stdoutCut = false;
    const std::string error = console::writeStdout(summary.text(), "the summary", stdoutCut);
    if (!error.empty()) note(error);
    if (stdoutCut) streamCut = true;
    else if (!error.empty() && summary.outputError.empty()) summary.outputError = error;
    summary.exitStatus = status();
  }
  if (json_) {
    json_->write(summary.json());
    complete([&] { json_->commit(); });
    if (reportCutStreams({json_.get()})) streamCut = true;
    summary.exitStatus = status();
  }

  for (const std::string& line : uarts_->unsentInputs()) note(line);
  if (strictStop_) note("--strict: the guest error above ended the run at virtual " + formatSeconds(board.now()));
  if (board.halted()) note("firmware " + board.haltReport());
  const std::string cut = " the run at virtual " + formatSeconds(board.now()) + " of the " +
                          formatSeconds(options_.duration.value_or(0)) +
                          " asked for; the files hold the run up to there";
  if (summary.stopSignal && options_.duration) note(std::string(signalName(summary.stopSignal)) + " ended" + cut);
  else if (summary.killedByDebugger && options_.duration) note("the debugger's kill ended" + cut);
  return summary.exitStatus;
}

}  // namespace tm4c
