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
#include "cli/stop_signals.h"
#include "host/gdb_server.h"
#include "host/pacer.h"
#include "host/progress.h"
#include "host/pty_uart.h"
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
constexpr unsigned kPtyBaud = 4800;
constexpr Picos kUart0InStart = 100 * kPicosPerMs;
constexpr unsigned kUart0InBaud = 4800;
constexpr size_t kUart0InChunk = 256;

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

// The --uart0-in bytes go onto PA0 a chunk at a time, each queued when the
// one before has gone out, so a large file does not become millions of
// pending line changes at once.
class Uart0Feeder {
 public:
  Uart0Feeder(Board& board, std::vector<uint8_t> bytes)
      : board_(board), bytes_(std::move(bytes)), line_(board.scheduler, board.uart0RxIn) {
    if (!bytes_.empty()) board_.scheduler.at(kUart0InStart, [this] { next(); });
  }

 private:
  void next() {
    const size_t count = std::min(kUart0InChunk, bytes_.size() - fed_);
    const std::vector<uint8_t> chunk(bytes_.begin() + static_cast<std::ptrdiff_t>(fed_),
                                     bytes_.begin() + static_cast<std::ptrdiff_t>(fed_ + count));
    fed_ += count;
    const Picos end = line_.send(chunk, SerialTransmitter::Options(BitPeriod::ofBaud(kUart0InBaud)));
    if (fed_ < bytes_.size()) board_.scheduler.at(end, [this] { next(); });
  }

  Board& board_;
  std::vector<uint8_t> bytes_;
  SerialTransmitter line_;
  size_t fed_ = 0;
};

int run(const Options& options) {
  // Every input is checked before an output file is created.
  refuseSharedFiles({{"the firmware file", options.firmware, false},
                     {"--uart0-in", options.uart0InPath, false},
                     {"--vcd", options.vcdPath, true},
                     {"--uart0-log", options.uart0LogPath, true},
                     {"--summary-json", options.summaryJsonPath, true}});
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
  Uart0Feeder feeder(board, options.uart0InPath.empty() ? std::vector<uint8_t>{} : readUart0Input(options.uart0InPath));

  std::unique_ptr<VcdWriter> vcd;
  std::unique_ptr<UartLog> log;
  std::unique_ptr<OutputFile> json;
  if (!options.vcdPath.empty()) vcd = std::make_unique<VcdWriter>(options.vcdPath, options.vcdBus);
  if (!options.uart0LogPath.empty()) log = std::make_unique<UartLog>(options.uart0LogPath);
  if (!options.summaryJsonPath.empty()) json = std::make_unique<OutputFile>(options.summaryJsonPath, "the summary");
  std::vector<OutputFile*> outputs;
  if (vcd) outputs.push_back(&vcd->file());
  if (log) outputs.push_back(&log->file());
  auto firstFailure = [&]() -> const OutputFile* {
    for (auto* o : outputs)
      if (o->failed()) return o;
    return nullptr;
  };

  StreamStats stats;
  board.onGuestError = reportGuestError;
  if (vcd) {
    std::map<std::string, PinLevel> initial;
    for (const auto& pin : VcdWriter::tracedPins()) initial[pin] = board.pin(pin);
    vcd->begin(initial);
  }
  board.onPinChange([&](Picos t, const std::string& pin, PinLevel level) {
    stats.pinChange(t, pin, level);
    if (vcd) vcd->change(t, pin, level);
  });
  auto note = [](const std::string& line) { std::fprintf(stderr, "tm4c-sim: %s\n", line.c_str()); };
  // A terminal program and a debugger are outputs the user asked for: one
  // that cannot be opened ends the run before it starts.
  std::unique_ptr<PtyUart> pty0, pty2;
  std::unique_ptr<GdbServer> gdb;
  try {
    if (options.uart0Pty) pty0 = std::make_unique<PtyUart>("uart0", board.scheduler, board.uart0RxIn, kPtyBaud);
    if (options.uart2Pty) pty2 = std::make_unique<PtyUart>("uart2", board.scheduler, board.uart2RxIn, kPtyBaud);
  } catch (const std::runtime_error& e) {
    throw OutputError(e.what());
  }
  if (pty0) note("UART0 on " + pty0->path());
  if (pty2) {
    note("UART2 on " + pty2->path());
    board.uart2.onTransmitStart = [&](uint8_t byte, Picos) { pty2->transmit(byte); };
  }
  try {
    if (options.gdbPort) gdb = std::make_unique<GdbServer>(board, *options.gdbPort, options.gdbWait, note);
  } catch (const std::runtime_error& e) {
    throw std::invalid_argument(e.what());
  }
  board.uart0.onTransmitStart = [&](uint8_t byte, Picos t) {
    stats.uartByte(t, byte);
    if (log) log->byte(t, byte);
    if (pty0) pty0->transmit(byte);
  };

  installStopSignals();
  const auto wallStart = std::chrono::steady_clock::now();
  const Picos end = options.duration.value_or(kNever);
  const bool hostAttached = gdb || pty0 || pty2;
  const bool paced = options.realtime.value_or(hostAttached && !options.duration);
  const Picos chunk = hostAttached ? kHostChunk : kRunChunk;
  Pacer pacer;
  pacer.anchor(board.now());
  Progress progress(!options.quiet && isatty(STDERR_FILENO));
  auto serveHost = [&](int timeoutMs) {
    if (gdb) gdb->poll(timeoutMs);
    else if (timeoutMs > 0) ::poll(nullptr, 0, timeoutMs);
    if (pty0) pty0->poll();
    if (pty2) pty2->poll();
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
  if (log) complete([&] { log->finish(); });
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
