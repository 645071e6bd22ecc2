// tm4c-sim: runs a TM4C1294NCPDT firmware image on the virtual board.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/board.h"
#include "cli/options.h"
#include "periph/serial_line.h"
#include "trace/stream_stats.h"
#include "trace/uart_log.h"
#include "trace/vcd_writer.h"

namespace {

std::atomic<bool> interrupted{false};

void onSigint(int) { interrupted = true; }

constexpr tm4c::Picos kRunChunk = 10 * tm4c::kPicosPerMs;  // how often Ctrl-C is looked at
constexpr tm4c::Picos kUart0InStart = 100 * tm4c::kPicosPerMs;
constexpr unsigned kUart0InBaud = 4800;
constexpr size_t kUart0InChunk = 256;
constexpr size_t kGuestErrorsShown = 20;
constexpr size_t kUart0InMaxBytes = size_t(64) << 20;

int fail(const std::string& message, int code = 1) {
  std::fprintf(stderr, "tm4c-sim: %s\n", message.c_str());
  return code;
}

std::vector<uint8_t> readInput(const std::string& path) {
  const std::string what = "cannot read the --uart0-in file " + path;
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    throw std::runtime_error(what + ": " + std::strerror(errno) + "; check the path");
  if (S_ISDIR(info.st_mode)) throw std::runtime_error(what + ": it is a directory; give a file of bytes to send");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(what + ": " + std::strerror(errno) + "; check the path and permissions");
  // Read in pieces up to a bound, so a device that never ends (/dev/zero) is
  // refused rather than read until memory runs out.
  std::vector<uint8_t> bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > kUart0InMaxBytes)
      throw std::runtime_error(what + ": more than " + std::to_string(kUart0InMaxBytes >> 20) +
                               " MiB, over a day at 4800 baud; give a shorter file");
  }
  if (in.bad()) throw std::runtime_error(what + ": a read failed; check the file");
  return bytes;
}

std::string formatTime(tm4c::Picos t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f s", static_cast<double>(t) / static_cast<double>(tm4c::kPicosPerS));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tm4c;
  Options options;
  try {
    options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    return fail(e.what(), 2);
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  try {
    // Every input is checked before an output file is created.
    const ElfImage image = ElfImage::load(options.firmware);
    std::optional<Board> constructed;
    try {
      constructed.emplace(image, BoardConfig{options.fastForward});  // checks the image's layout against the chip's memory
    } catch (const ImageError& e) {
      throw ImageError(options.firmware + ": " + e.what());
    }
    Board& board = *constructed;
    std::vector<uint8_t> input;
    if (!options.uart0InPath.empty()) input = readInput(options.uart0InPath);
    std::unique_ptr<VcdWriter> vcd;
    std::unique_ptr<UartLog> log;
    if (!options.vcdPath.empty()) vcd = std::make_unique<VcdWriter>(options.vcdPath);
    if (!options.uart0LogPath.empty()) log = std::make_unique<UartLog>(options.uart0LogPath);

    StreamStats stats;
    size_t guestErrorsShown = 0;
    board.onGuestError = [&](const std::string& line) {
      if (!options.quiet && guestErrorsShown++ < kGuestErrorsShown)
        std::fprintf(stderr, "tm4c-sim: guest: %s\n", line.c_str());
    };
    if (vcd) {
      std::map<std::string, PinLevel> initial;
      for (const auto& pin : VcdWriter::tracedPins()) initial[pin] = board.pin(pin);
      vcd->begin(initial);
    }
    board.onPinChange([&](Picos t, const std::string& pin, PinLevel level) {
      stats.pinChange(t, pin, level);
      if (vcd) vcd->change(t, pin, level);
    });
    board.uart0.onTransmitStart = [&](uint8_t byte, Picos t) {
      stats.uartByte(t, byte);
      if (log) log->byte(t, byte);
    };
    // The input goes onto the line a chunk at a time, each queued when the
    // one before has gone out, so a large file does not become millions of
    // pending line changes at once.
    SerialTransmitter feeder(board.scheduler, board.uart0RxIn);
    size_t fed = 0;
    std::function<void()> feedNext = [&] {
      const size_t count = std::min(kUart0InChunk, input.size() - fed);
      const std::vector<uint8_t> chunk(input.begin() + static_cast<std::ptrdiff_t>(fed),
                                       input.begin() + static_cast<std::ptrdiff_t>(fed + count));
      fed += count;
      const Picos end = feeder.send(chunk, SerialTransmitter::Options(BitPeriod::ofBaud(kUart0InBaud)));
      if (fed < input.size()) board.scheduler.at(end, feedNext);
    };
    if (!input.empty()) board.scheduler.at(kUart0InStart, feedNext);

    std::signal(SIGINT, onSigint);
    const auto wallStart = std::chrono::steady_clock::now();
    const Picos end = options.duration ? *options.duration : kNever;
    while (!interrupted && !board.halted() && board.now() < end)
      board.runUntil(std::min(end, board.now() + kRunChunk));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    if (vcd) vcd->finish(board.now());
    if (log) log->finish();

    if (!options.quiet) {
      std::printf("virtual time:    %s%s\nwall time:       %.3f s\n", formatTime(board.now()).c_str(),
                  interrupted ? " (interrupted)" : "", wall);
      std::fputs(stats.summary().c_str(), stdout);
      if (board.guestErrorCount())
        std::printf("guest errors:    %llu (first shown on stderr)\n",
                    static_cast<unsigned long long>(board.guestErrorCount()));
      std::printf("fault:           %s\n", board.halted() ? board.haltReport().c_str() : "none");
    }
    if (board.halted()) {
      std::fprintf(stderr, "tm4c-sim: firmware %s\n", board.haltReport().c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("stopped by an unexpected internal error; please report it with the command line");
  }
}
