// Speed of the virtual board on the shipped image (real-time factor, guest
// instructions per second, events per virtual second), then the firmware
// under a hostile receive line for ten virtual minutes per scenario, with
// the stream checked throughout.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/hostile_line.h"
#include "compute_bench.h"
#include "fpu_bench.h"
#include "../support/stream_checker.h"
#include "board/board.h"
#include "capture_checks.h"
#include "vcd_reader.h"
#include "cli/options.h"
#include "cpu/cortex_m4.h"
#include "cpu/executor.h"
#include "cpu/nvic.h"
#include "trace/pin_trace.h"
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

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The CPU engine alone, no board around it: a bitwise CRC-32 over 1 KiB of
// SRAM, repeated, from flash; the result checked against the host's. Then
// the same loop on the Unicorn core the board runs today.
void engineFigures() {
  static const uint16_t kCrcLoop[] = {
      0x4638,                          // again: mov r0, r7
      0xF44F, 0x6180, 0xF06F, 0x0200,  // mov.w r1, #1024; mvn.w r2, #0
      0xF810, 0x4B01, 0x4062, 0x2508,  // outer: ldrb.w r4, [r0], #1; eors r2, r4; movs r5, #8
      0x0852, 0xBF28, 0x405A,          // inner: lsrs r2, r2, #1; it cs; eorcs r2, r3
      0x3D01, 0xD1FA, 0x3901, 0xD1F4,  // subs r5, #1; bne inner; subs r1, #1; bne outer
      0x3E01, 0xD1ED, 0xBE00,          // subs r6, #1; bne again; bkpt #0
  };
  constexpr uint32_t kPolynomial = 0xEDB88320, kCode = 0x100, kData = 0x20000000, kRepeats = 400;
  class NoBus final : public Executor::Bus {
   public:
    bool read(uint32_t, unsigned, uint32_t&) override { return false; }
    bool write(uint32_t, unsigned, uint32_t) override { return false; }
    bool fetch(uint32_t, uint16_t&) override { return false; }
  } bus;
  std::vector<uint8_t> flash(0x1000), sram(0x1000);
  std::memcpy(flash.data() + kCode, kCrcLoop, sizeof kCrcLoop);
  for (size_t i = 0; i < 1024; ++i) sram[i] = static_cast<uint8_t>(i * 7 + 3);
  Executor core(bus);
  core.mapMemory(0, static_cast<uint32_t>(flash.size()), flash.data(), false);
  core.mapMemory(kData, static_cast<uint32_t>(sram.size()), sram.data(), true);
  core.state.r[3] = kPolynomial;
  core.state.r[6] = kRepeats;
  core.state.r[7] = kData;
  core.state.r[15] = kCode;
  // CPU time: the machine may be shared.
  const double start = cpuSeconds();
  while (core.step() == Executor::Trap::None) {
  }
  const double wall = cpuSeconds() - start;
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < 1024; ++i) {
    crc ^= sram[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? kPolynomial : 0);
  }
  const double cycles = static_cast<double>(core.cycles()), instructions = static_cast<double>(core.instructions());
  std::printf("CPU engine alone, bitwise CRC-32 of 1 KiB x %u%s\n", kRepeats,
              core.state.r[2] == crc ? "" : " (WRONG RESULT)");
  std::printf("  cycles:                %.0f in %.3f s of CPU time\n", cycles, wall);
  std::printf("  speed:                 %.1f M cycles/s, %.1f M instructions/s (%.2fx real time at 120 MHz)\n",
              cycles / wall / 1e6, instructions / wall / 1e6, cycles / wall / 120e6);

  struct PrintedErrors final : GuestErrors {
    void guestError(const std::string& message) override { std::fprintf(stderr, "%s\n", message.c_str()); }
  } errors;
  SystemClock clock{120'000'000};
  Nvic nvic{errors};
  CortexM4 unicorn{clock, nvic, errors};
  unicorn.mapMemory(0, 0x10000, false, "flash");
  unicorn.mapMemory(kData, 0x10000, true, "SRAM");
  unicorn.mapPeripheral(nvic);
  const uint32_t vectors[2] = {kData + 0x8000, kCode | 1};
  unicorn.writeMemory(0, vectors, sizeof vectors);
  unicorn.writeMemory(kCode, kCrcLoop, sizeof kCrcLoop);
  unicorn.writeMemory(kData, sram.data(), 1024);
  unicorn.reset();
  unicorn.setReg(UC_ARM_REG_R3, kPolynomial);
  unicorn.setReg(UC_ARM_REG_R6, kRepeats);
  unicorn.setReg(UC_ARM_REG_R7, kData);
  const double unicornStart = cpuSeconds();
  while (unicorn.run(UINT64_MAX) == CortexM4::State::Running) {
  }
  const double unicornTime = cpuSeconds() - unicornStart;
  const double unicornCycles = static_cast<double>(clock.cycles());
  std::printf("  the same on today's core (Unicorn): %.1f M cycles/s%s; the engine %.1fx faster\n\n",
              unicornCycles / unicornTime / 1e6, unicorn.reg(UC_ARM_REG_R2) == crc ? "" : " (WRONG RESULT)",
              (cycles / wall) / (unicornCycles / unicornTime));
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
  std::unique_ptr<PinTrace> pins;
  std::unique_ptr<UartLog> log;
  if (traces) {
    vcd = std::make_unique<VcdWriter>(stem + ".vcd");
    log = std::make_unique<UartLog>(stem + ".log");
    pins = std::make_unique<PinTrace>(board, TraceSelection{}, std::vector<std::string>{}, vcd.get());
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

// fixture-check's reading of a capture: 60 virtual seconds of the board's
// VCD streamed through the reader and every capture check.
void checkerFigures(const ElfImage& image) {
  constexpr Picos kVirtual = 60 * kPicosPerS;
  const std::string path = "/tmp/tm4c-bench-" + std::to_string(getpid()) + "-capture.vcd";
  {
    Board board(image);
    VcdWriter vcd(path);
    PinTrace pins(board, TraceSelection{}, {}, &vcd);
    board.runFor(kVirtual);
    vcd.finish(board.now());
  }
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuSeconds();
  fixture::VcdReader reader(path, fixture::channelsWanted({}));
  const auto pinOfWire = fixture::pinsOfWires(reader, path, {});
  fixture::CaptureChecks checks;
  const Picos end = reader.read([&](Picos t, size_t wire, char level) {
    if (pinOfWire[wire]) checks.change(*pinOfWire[wire], t, level);
  });
  checks.finish(end, reader.samplePeriod());
  fixture::Report report;
  checks.report(report);
  const double wall = wallSince(start), cpu = cpuSeconds() - cpuStart;
  FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const double megabytes = static_cast<double>(std::ftell(f)) / 1e6;
  std::fclose(f);
  std::remove(path.c_str());
  std::printf("\nfixture-check on the board's VCD, %.0f virtual s (%.1f MB), verdict %s\n", seconds(kVirtual), megabytes,
              report.verdict() == fixture::Verdict::Pass ? "pass" : "FAIL");
  std::printf("  wall time:             %.3f s (CPU %.3f s), %.0f MB/s\n", wall, cpu, megabytes / cpu);
  std::printf("  an hour's capture:     about %.0f s of CPU\n", cpu * 3600 / seconds(kVirtual));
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

// --- Paced interactive sessions: CPU cost of tm4c-sim at 1x real time -------

// Starts tm4c-sim on `elf` with `args`, stderr to a pipe; returns its pid.
pid_t startSim(const std::string& elf, const std::vector<std::string>& args, int& errRead) {
  int err[2];
  if (pipe(err) != 0) return -1;
  std::vector<std::string> all{TM4C_SIM, elf, "--quiet"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err[1]);
  errRead = err[0];
  return pid;
}

// Reads stderr up to the line holding `marker`; returns that line.
std::string lineWith(int fd, const std::string& marker) {
  std::string text;
  char c;
  while (read(fd, &c, 1) == 1) {
    text += c;
    if (c != '\n') continue;
    if (text.find(marker) != std::string::npos) return text;
    text.clear();
  }
  return "";
}

// CPU seconds (user and system) process `pid` has used so far.
double cpuOf(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buffer[1024] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = 0;
  // After the command name in parentheses: state is field 3, utime 14, stime 15.
  const char* p = std::strrchr(buffer, ')');
  unsigned long long utime = 0, stime = 0;
  if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs `session` against a paced tm4c-sim for `wallSeconds`, then SIGINT;
// prints the CPU seconds the process used per wall second.
void pacedCost(const ElfImage&, const std::string& elf, const char* name, const std::vector<std::string>& args,
               const std::string& marker, const std::function<void(const std::string& line)>& session,
               double wallSeconds) {
  int err = -1;
  const pid_t pid = startSim(elf, args, err);
  const std::string line = lineWith(err, marker);
  session(line);
  // The start-up (image, debug information, the CPU library) is not counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuOf(pid);
  std::this_thread::sleep_until(start + std::chrono::duration<double>(wallSeconds));
  const double cpu = cpuOf(pid) - cpuStart;
  const double wall = wallSince(start);
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  close(err);
  std::printf("  %-44s %6.4f CPU s per wall s (%.2f %% of a core)\n", name, cpu / wall, 100 * cpu / wall);
  std::fflush(stdout);
}

void pacedSessions(const ElfImage& image, const std::string& elf) {
  constexpr double kWall = 10;
  std::printf("\npaced sessions at 1x real time, %.0f wall s each\n", kWall);
  pacedCost(image, elf, "--uart0-pty, no terminal", {"--uart0-pty"}, "UART0 on", [](const std::string&) {}, kWall);
  static int terminal = -1;
  static std::thread reader;
  pacedCost(image, elf, "--uart0-pty, a terminal reading the stream", {"--uart0-pty"}, "UART0 on",
            [](const std::string& line) {
              const std::string path = line.substr(line.find("/dev/"), line.find('\n') - line.find("/dev/"));
              terminal = open(path.c_str(), O_RDWR | O_NOCTTY);
              reader = std::thread([] {
                char buffer[256];
                while (read(terminal, buffer, sizeof buffer) > 0) {
                }
              });
            },
            kWall);
  static int gdb = -1;
  const uint16_t port = 40000 + static_cast<uint16_t>(getpid() % 20000);
  pacedCost(image, elf, "--gdb, a debugger attached, target running", {"--gdb", std::to_string(port)}, "GDB server",
            [port](const std::string&) {
              gdb = socket(AF_INET, SOCK_STREAM, 0);
              sockaddr_in a{};
              a.sin_family = AF_INET;
              a.sin_port = htons(port);
              a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
              connect(gdb, reinterpret_cast<sockaddr*>(&a), sizeof a);
              const char c[] = "$c#63";
              (void)!write(gdb, c, sizeof c - 1);
            },
            kWall);
  if (terminal >= 0) close(terminal);
  if (reader.joinable()) reader.join();
  if (gdb >= 0) close(gdb);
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

// A firmware repeating a guest error in a loop (the unmodelled_access test
// image polls an unmodelled register): each repeat is counted without being
// formatted, so the loop runs about as fast as one polling a modelled
// register would (block by block, as neither read can be skipped).
void guestErrorLoop() {
  constexpr Picos kVirtual = 1 * kPicosPerS;
  Board board(ElfImage::load(std::string(TEST_IMAGES_DIR) + "/unmodelled_access.elf"));
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuSeconds();
  board.runFor(kVirtual);
  const double wall = wallSince(start), cpu = cpuSeconds() - cpuStart, virt = seconds(board.now());
  std::printf("\na loop polling an unmodelled register (unmodelled_access image), %.0f virtual s\n", virt);
  std::printf("  CPU time:              %.3f s (real-time factor %.2f)\n", cpu, virt / cpu);
  std::printf("  guest errors counted:  %.2f M (%.0f ns of CPU each, the loop's instructions included)\n",
              static_cast<double>(board.guestErrorCount()) / 1e6,
              cpu * 1e9 / static_cast<double>(board.guestErrorCount()));
  std::printf("  guest instructions:    %.1f M per wall s\n", static_cast<double>(board.cpu.instructions()) / wall / 1e6);
}

int main(int argc, char** argv) {
  // `make bench` gives a few virtual seconds per scenario; `make bench-soak`
  // the ten minutes of the soak figures. `bench FIRMWARE.elf paced`: only the
  // CPU cost of paced sessions.
  if (argc == 3 && std::string(argv[2]) == "paced") {
    pacedSessions(ElfImage::load(argv[1]), argv[1]);
    return 0;
  }
  // `bench FIRMWARE.elf compute`: only the compute benchmark and the FPU's figures.
  if (argc == 3 && std::string(argv[2]) == "compute") {
    computeFigures(TEST_IMAGES_DIR);
    fpuFigures();
    return 0;
  }
  const std::optional<Picos> perScenario = argc == 3 ? parseDuration(argv[2]) : 10 * 60 * kPicosPerS;
  if (argc < 2 || argc > 3 || !perScenario || *perScenario == 0) {
    std::fprintf(stderr, "usage: bench FIRMWARE.elf [VIRTUAL-TIME-PER-SCENARIO, e.g. 5s or 10min]\n");
    return 2;
  }
  try {
    const ElfImage image = ElfImage::load(argv[1]);
    computeFigures(TEST_IMAGES_DIR);
    fpuFigures();
    engineFigures();
    modeFigures(image);
    hourFigures(image);
    steadyStream(image);
    checkerFigures(image);
    guestErrorLoop();
    pacedSessions(image, argv[1]);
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
