// Speed of the virtual board on the shipped image (real-time factor, guest
// instructions per second, events per virtual second), then the firmware
// under a hostile receive line for ten virtual minutes per scenario, with
// the stream checked throughout.
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/hostile_line.h"
#include "../support/stream_checker.h"
#include "board/board.h"
#include "cli/options.h"
#include "trace/stream_stats.h"
#include "trace/uart_log.h"
#include "trace/vcd_writer.h"

namespace {

using namespace tm4c;
using tm4c::testing::HostileLine;
using tm4c::testing::LineScenario;
using tm4c::testing::StreamChecker;

double seconds(Picos t) { return static_cast<double>(t) / static_cast<double>(kPicosPerS); }

double wallSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void steadyStream(const ElfImage& image) {
  constexpr Picos kVirtual = 10 * kPicosPerS;
  Board board(image);
  StreamStats stats;
  board.uart0.onTransmitStart = [&](uint8_t b, Picos t) { stats.uartByte(t, b); };
  const auto start = std::chrono::steady_clock::now();
  board.runFor(kVirtual);
  const double wall = wallSince(start), virt = seconds(board.now());
  std::printf("steady stream, %.0f s of virtual time\n", virt);
  std::printf("  wall time:             %.3f s\n", wall);
  std::printf("  real-time factor:      %.2f virtual s per wall s\n", virt / wall);
  std::printf("  guest instructions:    %.1f M per wall s (%.1f M per virtual s)\n",
              static_cast<double>(board.cpu.instructions()) / wall / 1e6,
              static_cast<double>(board.cpu.instructions()) / virt / 1e6);
  std::printf("  events:                %.0f per virtual s\n", static_cast<double>(board.scheduler.dispatched()) / virt);
  std::printf("  exceptions taken:      %.0f per virtual s\n", static_cast<double>(board.cpu.exceptionsTaken()) / virt);
  std::printf("  frames:                %llu, UART0 bytes %llu\n", static_cast<unsigned long long>(stats.frames()),
              static_cast<unsigned long long>(stats.bytes()));
}

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct ModeRun {
  double wall = 0;
  double cpu = 0;
  double virt = 0;
  uint64_t blocks = 0, slices = 0, skipped = 0, events = 0;
};

// `virtualTime` of the shipped image, as tm4c-sim runs it, with or without
// the VCD and the UART0 log (written to scratch files, then removed).
ModeRun timedRun(const ElfImage& image, bool fast, bool traces, Picos virtualTime) {
  constexpr Picos kChunk = 10 * kPicosPerMs;  // as tm4c-sim runs it
  const std::string stem = "/tmp/tm4c-bench-" + std::to_string(getpid());
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuSeconds();
  BoardConfig config;
  config.fastForward = fast;
  Board board(image, config);
  std::unique_ptr<VcdWriter> vcd;
  std::unique_ptr<UartLog> log;
  if (traces) {
    vcd = std::make_unique<VcdWriter>(stem + ".vcd", false);
    log = std::make_unique<UartLog>(stem + ".log");
    std::map<std::string, PinLevel> initial;
    for (const auto& pin : VcdWriter::tracedPins()) initial[pin] = board.pin(pin);
    vcd->begin(initial);
    board.onPinChange([&](Picos t, const std::string& pin, PinLevel level) { vcd->change(t, pin, level); });
    board.uart0.onTransmitStart = [&](uint8_t byte, Picos t) { log->byte(t, byte); };
  }
  while (board.now() < virtualTime) board.runUntil(std::min(virtualTime, board.now() + kChunk));
  if (vcd) vcd->finish(board.now());
  if (log) log->finish();
  ModeRun r;
  r.wall = wallSince(start);
  r.cpu = cpuSeconds() - cpuStart;
  r.virt = seconds(board.now());
  r.blocks = board.cpu.blocksExecuted();
  r.slices = board.cpu.slices();
  r.skipped = board.cpu.passesSkipped();
  r.events = board.scheduler.dispatched();
  if (traces) std::remove((stem + ".vcd").c_str()), std::remove((stem + ".log").c_str());
  return r;
}

void printRun(const char* name, const ModeRun& r) {
  std::printf("  %-26s %8.3f %8.3f %8.0f (%6.0f) %12.0f %12.0f %12.0f %14llu\n", name, r.wall, r.cpu,
              r.virt / r.cpu, r.virt / r.wall, static_cast<double>(r.blocks) / r.virt,
              static_cast<double>(r.slices) / r.virt, static_cast<double>(r.events) / r.virt,
              static_cast<unsigned long long>(r.skipped));
}

// Fast-forward for a virtual minute, block by block (the reference) for ten
// seconds, quiet and with both traces.
void modeFigures(const ElfImage& image) {
  constexpr Picos kFast = 60 * kPicosPerS, kReference = 10 * kPicosPerS;
  std::printf("the shipped image, fast-forward (60 virtual s) and block by block (--no-fast-forward, 10 virtual s)\n");
  std::printf("  (x real: virtual time over CPU time, which a shared machine disturbs less; over wall time in "
              "brackets)\n");
  std::printf("  %-26s %8s %8s %17s %12s %12s %12s %14s\n", "", "wall s", "CPU s", "x real", "blocks/virt s",
              "slices/virt s", "events/virt s", "passes skipped");
  for (bool traces : {false, true}) {
    const ModeRun fast = timedRun(image, true, traces, kFast);
    const ModeRun reference = timedRun(image, false, traces, kReference);
    printRun(traces ? "fast-forward, traces" : "fast-forward, quiet", fast);
    printRun(traces ? "block by block, traces" : "block by block, quiet", reference);
    std::printf("  %-26s %.0fx real time (goal %s), %.0fx faster than block by block\n",
                traces ? "=> with --vcd, --uart0-log" : "=> quiet", fast.virt / fast.cpu,
                traces ? ">= 500x" : ">= 1000x", (fast.virt / fast.cpu) / (reference.virt / reference.cpu));
  }
  std::fflush(stdout);
}

// A virtual hour with both traces, in a child process so that its peak
// resident memory is its own.
void hourFigures(const ElfImage& image) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    timedRun(image, true, true, 3600 * kPicosPerS);
    std::_Exit(0);
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("a virtual hour with both traces: the run failed\n");
    return;
  }
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("a virtual hour with --vcd and --uart0-log: %.1f s of CPU (%.0fx real time), peak memory %.1f MB\n",
              cpu, 3600 / cpu, static_cast<double>(usage.ru_maxrss) / 1024);
  std::fflush(stdout);
}

bool hostile(const ElfImage& image, const LineScenario& scenario, Picos duration) {
  Board board(image);
  StreamChecker checker(board);
  HostileLine line(board, scenario, 1);
  const auto start = std::chrono::steady_clock::now();
  board.runFor(duration);
  checker.finish();
  const double wall = wallSince(start);
  std::printf("%-24s %6.0f s  frames %7llu  received %7llu  echoed %7llu  dropped %6u  longest gap %7.2f ms "
              "(frame starts %8.2f ms)  violations %llu  (%.0f s wall)\n",
              scenario.name, seconds(board.now()), static_cast<unsigned long long>(checker.frames()),
              static_cast<unsigned long long>(checker.received()), static_cast<unsigned long long>(checker.echoed()),
              checker.dropped(), static_cast<double>(checker.longestFrameByteGap()) / kPicosPerMs,
              static_cast<double>(checker.longestFrameGap()) / kPicosPerMs,
              static_cast<unsigned long long>(checker.violationCount()), wall);
  for (const auto& v : checker.violations()) std::printf("    %s\n", v.c_str());
  std::fflush(stdout);
  return checker.violationCount() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // `make bench` gives a few virtual seconds per scenario; `make bench-soak`
  // the ten minutes of the soak figures.
  const std::optional<Picos> perScenario = argc == 3 ? parseDuration(argv[2]) : 10 * 60 * kPicosPerS;
  if (argc < 2 || argc > 3 || !perScenario || *perScenario == 0) {
    std::fprintf(stderr, "usage: bench FIRMWARE.elf [VIRTUAL-TIME-PER-SCENARIO, e.g. 5s or 10min]\n");
    return 2;
  }
  try {
    const ElfImage image = ElfImage::load(argv[1]);
    modeFigures(image);
    hourFigures(image);
    steadyStream(image);
    std::printf("\nhostile receive line, %.0f virtual s each (frames, bytes received, echoed, dropped by a full "
                "transmit FIFO, longest gap between frame bytes)\n",
                seconds(*perScenario));
    bool ok = true;
    for (const auto& scenario : tm4c::testing::hostileScenarios()) ok = hostile(image, scenario, *perScenario) && ok;
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
}
