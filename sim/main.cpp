// tm4c-sim: runs a TM4C1294NCPDT firmware image on the virtual board.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/board.h"
#include "cli/exit_codes.h"
#include "cli/input_file.h"
#include "cli/options.h"
#include "cli/pin_stimulus.h"
#include "cli/stop_signals.h"
#include "host/gdb_server.h"
#include "host/pacer.h"
#include "host/progress.h"
#include "host/pty_uart.h"
#include "host/uart_ports.h"
#include "periph/serial_line.h"
#include "trace/output_file.h"
#include "trace/run_summary.h"
#include "trace/stream_stats.h"
#include "trace/uart_log.h"
#include "trace/vcd_writer.h"

namespace {

using namespace tm4c;

constexpr Picos kRunChunk = 10 * kPicosPerMs;  // how often signals and failed writes are looked at
// With a debugger or a terminal attached, how often their input is looked at.
constexpr Picos kHostChunk = 1 * kPicosPerMs;
constexpr int kHeldPollMs = 20;   // waiting for a debugger that holds the target
constexpr int kPacedPollMs = 1;   // waiting for the wall clock to catch up
constexpr Picos kPaceSlack = 100 * kPicosPerMs;

int fail(const std::string& message, int code) {
  std::fprintf(stderr, "tm4c-sim: %s\n", message.c_str());
  return code;
}

void reportGuestError(const std::string& line) { std::fprintf(stderr, "tm4c-sim: guest: %s\n", line.c_str()); }

// Repeats of a report were only counted during the run; say how many.
void reportRepeats(const Board& board) {
  for (const auto& [line, count] : board.repeatedGuestErrors())
    std::fprintf(stderr, "tm4c-sim: guest: %llu times in all: %s\n", static_cast<unsigned long long>(count),
                 line.c_str());
  if (board.untrackedGuestErrors())
    std::fprintf(stderr, "tm4c-sim: guest: %llu more reports not shown (over %zu different ones)\n",
                 static_cast<unsigned long long>(board.untrackedGuestErrors()), Board::kDistinctGuestErrors);
}

int run(const Options& options) {
  // Every input is checked before an output file is created.
  std::vector<FileRole> files{{"the firmware file", options.firmware, false}};
  for (unsigned n = 0; n < kUartCount; ++n)
    files.push_back({"--uart" + std::to_string(n) + "-in", options.uart[n].inPath, false});
  files.push_back({"--vcd", options.vcdPath, true});
  for (unsigned n = 0; n < kUartCount; ++n)
    files.push_back({"--uart" + std::to_string(n) + "-log", options.uart[n].logPath, true});
  files.push_back({"--summary-json", options.summaryJsonPath, true});
  refuseSharedFiles(files);
  const ElfImage image = ElfImage::load(options.firmware);
  std::optional<Board> constructed;
  try {
    BoardConfig config;
    config.fastForward = options.fastForward;
    if (options.sramSeed) config.sramSeed = *options.sramSeed;
    constructed.emplace(image, config);  // checks the image's layout against the chip's memory
  } catch (const ImageError& e) {
    throw ImageError(options.firmware + ": " + e.what());
  }
  Board& board = *constructed;
  for (const PinStimulus& stimulus : options.pins) drivePin(board, stimulus);
  auto note = [](const std::string& line) { std::fprintf(stderr, "tm4c-sim: %s\n", line.c_str()); };
  // Input files are read, then the logs and terminals opened.
  UartPorts uarts(board, options.uart, note);

  std::unique_ptr<VcdWriter> vcd;
  std::unique_ptr<OutputFile> json;
  std::vector<std::string> drivenPins;
  for (const PinStimulus& stimulus : options.pins) drivenPins.push_back(stimulus.pin);
  if (!options.vcdPath.empty()) vcd = std::make_unique<VcdWriter>(options.vcdPath, options.vcdBus, drivenPins);
  if (!options.summaryJsonPath.empty()) json = std::make_unique<OutputFile>(options.summaryJsonPath, "the summary");
  std::vector<OutputFile*> outputs;
  if (vcd) outputs.push_back(&vcd->file());
  for (UartLog* log : uarts.logs()) outputs.push_back(&log->file());
  auto firstFailure = [&]() -> const OutputFile* {
    for (auto* o : outputs)
      if (o->failed()) return o;
    return nullptr;
  };

  StreamStats stats;
  board.onGuestError = reportGuestError;
  if (vcd) {
    std::map<std::string, PinLevel> initial;
    for (const auto& pin : vcd->pins()) initial[pin] = board.pin(pin);
    vcd->begin(initial);
  }
  board.onPinChange([&](Picos t, const std::string& pin, PinLevel level) {
    stats.pinChange(t, pin, level);
    if (vcd) vcd->change(t, pin, level);
  });
  // A debugger is an output the user asked for: one that cannot be opened
  // ends the run before it starts.
  std::unique_ptr<GdbServer> gdb;
  try {
    if (options.gdbPort) gdb = std::make_unique<GdbServer>(board, *options.gdbPort, options.gdbWait, note);
  } catch (const std::runtime_error& e) {
    throw std::invalid_argument(e.what());
  }
  uarts.onTransmit = [&](unsigned n, uint8_t byte, Picos t) {
    if (n == 0) stats.uartByte(t, byte);
  };

  installStopSignals();
  const auto wallStart = std::chrono::steady_clock::now();
  const Picos end = options.duration.value_or(kNever);
  const bool hostAttached = gdb || uarts.anyPty();
  const bool paced = options.realtime.value_or(hostAttached && !options.duration);
  const Picos chunk = hostAttached ? kHostChunk : kRunChunk;
  Pacer pacer;
  pacer.anchor(board.now());
  Progress progress(!options.quiet && isatty(STDERR_FILENO));
  auto serveHost = [&](int timeoutMs) {
    if (gdb) gdb->poll(timeoutMs);
    else if (timeoutMs > 0) ::poll(nullptr, 0, timeoutMs);
    uarts.poll();
  };
  while (!stopSignal() && board.now() < end && !firstFailure() && !(gdb && gdb->killed())) {
    serveHost(0);
    if (gdb && gdb->holding()) {
      // Virtual time stands still while the debugger holds the target.
      serveHost(kHeldPollMs);
      pacer.anchor(board.now());
      continue;
    }
    if (board.halted()) break;
    Picos until = std::min(end, board.now() + chunk);
    if (paced) {
      pacer.keepUp(board.now(), kPaceSlack);
      until = std::min(until, pacer.allowed());
      if (until <= board.now()) {
        serveHost(kPacedPollMs);
        continue;
      }
    }
    board.runUntil(until);
    if (gdb) gdb->afterRun();
    for (auto* o : outputs) o->flushStream();
    progress.update(board.now(), stats.bytes(), stats.frames());
  }
  progress.clear();
  if (gdb) gdb->finish(board.halted() ? exit_code::kFirmwareFault : exit_code::kOk);

  RunSummary summary;
  summary.virtualTime = board.now();
  summary.asked = options.duration;
  summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  summary.stopSignal = board.now() < end ? stopSignal() : 0;
  summary.stream = &stats;
  // The first failed write is reported at once; the other outputs are still
  // completed and kept.
  if (const OutputFile* failed = firstFailure()) {
    summary.outputError = failed->error();
    fail(summary.outputError + "; the run stopped at virtual " + formatSeconds(board.now()), 0);
  }
  auto complete = [&](const std::function<void()>& finish) {
    try {
      finish();
    } catch (const OutputError& e) {
      if (summary.outputError.empty()) fail(e.what(), 0);
      if (summary.outputError.empty()) summary.outputError = e.what();
    }
  };
  if (vcd) complete([&] { vcd->finish(board.now()); });
  for (UartLog* log : uarts.logs()) complete([&] { log->finish(); });
  if (vcd) summary.vcdMoved = vcd->moved();
  reportRepeats(board);
  summary.guestErrors = board.guestErrorCount();
  if (board.halted()) summary.fault = board.haltReport();

  if (!summary.outputError.empty()) summary.exitStatus = exit_code::kOutputFailed;
  else if (board.halted()) summary.exitStatus = exit_code::kFirmwareFault;
  else if (summary.stopSignal && options.duration) summary.exitStatus = exit_code::kSignalBase + summary.stopSignal;
  if (json) {
    json->write(summary.json());
    complete([&] { json->commit(); });
    if (!summary.outputError.empty()) summary.exitStatus = exit_code::kOutputFailed;
  }

  if (!options.quiet) std::fputs(summary.text().c_str(), stdout);
  if (board.halted()) fail("firmware " + board.haltReport(), 0);
  if (summary.stopSignal && options.duration)
    fail(std::string(signalName(summary.stopSignal)) + " ended the run at virtual " + formatSeconds(board.now()) +
             " of the " + formatSeconds(*options.duration) + " asked for; the files hold the run up to there",
         0);
  return summary.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    return fail(e.what(), exit_code::kUsage);
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return exit_code::kOk;
  }
  try {
    return run(options);
  } catch (const std::invalid_argument& e) {
    return fail(e.what(), exit_code::kUsage);
  } catch (const ImageError& e) {
    return fail(e.what(), exit_code::kBadInput);
  } catch (const InputError& e) {
    return fail(e.what(), exit_code::kBadInput);
  } catch (const OutputError& e) {
    return fail(e.what(), exit_code::kOutputFailed);
  } catch (const std::exception& e) {
    return fail(std::string("internal error: ") + e.what() + "; please report it with the command line",
                exit_code::kInternal);
  } catch (...) {
    return fail("stopped by an unexpected internal error; please report it with the command line",
                exit_code::kInternal);
  }
}
