// The compute benchmark: the board runs compute.elf until the image sets
// computeDone; QEMU (when qemu-system-arm is installed) runs the same work
// built for its mps2-an386 machine, with -icount shift=0,sleep=off and free-
// running, its start-up (idle_mps2.elf, no rounds) subtracted, each the
// fastest of three runs. Both rates
// are in the board's cycles for the work per CPU second, so their ratio is
// the ratio of CPU times. The two checksums must agree: the same work was
// done, with the same float results.
#include "compute_bench.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"

namespace {

using namespace tm4c;

constexpr double kRealTimeHz = 120e6;
constexpr Picos kVirtualLimit = 120 * kPicosPerS;
constexpr Picos kSlice = 100 * kPicosPerUs;
constexpr int kQemuTimeoutMs = 300'000;

struct BoardRun {
  uint64_t cycles = 0;
  double cpu = 0;
  uint32_t result = 0;
  bool done = false;
};

double processCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

BoardRun runOnBoard(const std::string& path) {
  Board board(ElfImage::load(path));
  const uint32_t done = board.address("computeDone"), result = board.address("computeResult");
  // SRAM holds its power-up pattern until the image clears .bss: the flag
  // counts only once it holds the image's own value.
  constexpr uint32_t kComputeDone = 0xC0DED0E5;
  BoardRun run;
  const double start = processCpuSeconds();
  while (board.now() < kVirtualLimit && !board.halted() && board.read32(done) != kComputeDone) board.runFor(kSlice);
  run.cpu = processCpuSeconds() - start;
  run.cycles = board.clock.cycles();
  run.done = board.read32(done) == kComputeDone;
  run.result = board.read32(result);
  return run;
}

struct QemuRun {
  double cpu = 0;
  std::string output;
  bool ok = false;
};

std::optional<std::string> findQemu() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  for (size_t begin = 0; begin <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', begin), dirs.size());
    const std::string candidate = dirs.substr(begin, end - begin) + "/qemu-system-arm";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return std::nullopt;
}

// QEMU's CPU time (user and system, from wait4) and what the image printed.
QemuRun runOnQemu(const std::string& qemu, const std::string& image, bool icount) {
  std::vector<std::string> args = {qemu, "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial", "none",
                                   "-semihosting-config", "enable=on,target=native", "-kernel", image};
  if (icount) args.insert(args.end(), {"-icount", "shift=0,sleep=off"});
  int out[2];
  QemuRun run;
  if (pipe(out) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);  // QEMU writes the semihosting console here
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(qemu.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQemuTimeoutMs);
  char buffer[256];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// QEMU's runs are short beside its start-up: the fastest of a few.
QemuRun fastestOnQemu(const std::string& qemu, const std::string& image, bool icount) {
  constexpr int kRuns = 3;
  QemuRun best = runOnQemu(qemu, image, icount);
  for (int i = 1; i < kRuns && best.ok; ++i) {
    QemuRun next = runOnQemu(qemu, image, icount);
    if (next.ok && next.cpu < best.cpu) best = next;
  }
  return best;
}

std::optional<uint32_t> printedResult(const std::string& output) {
  const std::string tag = "compute result ";
  const size_t at = output.find(tag);
  if (at == std::string::npos) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(output.substr(at + tag.size(), 8), nullptr, 16));
}

}  // namespace

void computeFigures(const std::string& imagesDir) {
  std::printf("\ncompute: CRC-32 over 1 KiB, a 16x16 integer matrix product, float square roots (compute.elf)\n");
  const BoardRun board = runOnBoard(imagesDir + "/compute.elf");
  if (!board.done) {
    std::printf("  board: the image did not finish within %.0f virtual s\n", static_cast<double>(kVirtualLimit) / kPicosPerS);
    return;
  }
  const double boardRate = static_cast<double>(board.cycles) / board.cpu;
  std::printf("  board:                 %.1f M cycles in %.3f s of CPU: %.1f M cycles per s (%.2fx real time at 120 MHz)\n",
              static_cast<double>(board.cycles) / 1e6, board.cpu, boardRate / 1e6, boardRate / kRealTimeHz);
  const std::optional<std::string> qemu = findQemu();
  if (!qemu) {
    std::printf("  QEMU:                  qemu-system-arm not installed (scripts/install-deps.sh bench): skipped\n");
    return;
  }
  for (bool icount : {true, false}) {
    const QemuRun idle = fastestOnQemu(*qemu, imagesDir + "/idle_mps2.elf", icount);
    const QemuRun work = fastestOnQemu(*qemu, imagesDir + "/compute_mps2.elf", icount);
    const std::optional<uint32_t> result = printedResult(work.output);
    const char* mode = icount ? "-icount shift=0,sleep=off" : "free-running";
    if (!idle.ok || !work.ok || !result) {
      std::printf("  QEMU %s: the run failed (%s)\n", mode, work.output.empty() ? "no output" : work.output.c_str());
      continue;
    }
    const double cpu = std::max(work.cpu - idle.cpu, 1e-3);
    const double rate = static_cast<double>(board.cycles) / cpu;
    std::printf("  QEMU mps2-an386, %s: %.3f s of CPU (%.3f s start-up excluded): %.1f M cycles per s; "
                "the board at %.2fx QEMU's pace\n",
                mode, cpu, idle.cpu, rate / 1e6, boardRate / rate);
    if (*result != board.result)
      std::printf("  checksums differ: board %08x, QEMU %08x (the two did not do the same work)\n", board.result, *result);
  }
}
