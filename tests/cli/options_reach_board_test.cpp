// Every option that changes the board, given on the command line: a run with
// it and a run without it must differ the way the option says. An option
// that parses but never reaches the board leaves the two runs alike.
// Durations with a fraction run the time they say.
#include <gtest/gtest.h>

#include <ostream>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/time.h"
#include "sim_process.h"

namespace tm4c::cli {
namespace {

struct Measured {
  Outcome outcome;
  double wallSeconds = 0;
  double cpuSeconds = 0;     // of tm4c-sim
  double virtualSeconds = -1;  // from the summary
};

double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Measured runWith(const std::string& image, std::vector<std::string> args, int signalAfterMs) {
  args.insert(args.begin(), image);
  RunControl control;
  if (signalAfterMs) {
    control.signal = SIGINT;
    control.signalDelayMs = signalAfterMs;
  }
  Measured run;
  const double cpuBefore = childCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  run.outcome = runSim(args, 120, control);
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = childCpuSeconds() - cpuBefore;
  const std::string tag = "virtual time:";
  const size_t at = run.outcome.out.find(tag);
  if (at != std::string::npos) run.virtualSeconds = std::stod(run.outcome.out.substr(at + tag.size()));
  return run;
}

// The fixture image with main replaced by: r0 = a word of SRAM nothing
// touches; load from the address it holds. What that word is decides the
// fault and its report.
std::vector<uint8_t> imageReadingUntouchedSram() {
  return imageWithCodeAtMain([](uint32_t main) {
    std::vector<uint8_t> code = {0x01, 0x48, 0x00, 0x68, 0x00, 0x68};  // ldr r0, [pc, #4]; ldr r0, [r0]; ldr r0, [r0]
    if (main % 4 == 0) code.insert(code.end(), {0, 0});
    code.insert(code.end(), {0x00, 0x00, 0x03, 0x20});  // 0x20030000
    return code;
  });
}

// A TCP port nothing listens on now.
std::string freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  close(s);
  return std::to_string(ntohs(a.sin_port));
}

struct OptionCase {
  const char* name;
  std::function<std::vector<uint8_t>()> image;  // none: the fixture
  std::vector<std::string> without, with;       // after the image; "{port}" is a free TCP port
  int signalAfterMs;                            // 0: the run ends by its --for
  std::function<void(const Measured& without, const Measured& with)> expect;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

const OptionCase kOptions[] = {
    {"SramSeed", imageReadingUntouchedSram, {"--for", "10ms", "--quiet"}, {"--for", "10ms", "--quiet", "--sram-seed", "0x5eed"}, 0,
     [](const Measured& without, const Measured& with) {
       EXPECT_NE(without.outcome.err, with.outcome.err) << "the same power-up pattern under another seed";
     }},
    // The same files either way (tested elsewhere); only the work differs:
    // block by block costs the host far more.
    {"NoFastForward", nullptr, {"--for", "2s", "--quiet"}, {"--for", "2s", "--quiet", "--no-fast-forward"}, 0,
     [](const Measured& without, const Measured& with) {
       EXPECT_GT(with.cpuSeconds, 4 * without.cpuSeconds) << "no more host time block by block";
     }},
    {"Realtime", nullptr, {"--for", "400ms", "--quiet"}, {"--for", "400ms", "--quiet", "--realtime"}, 0,
     [](const Measured&, const Measured& with) { EXPECT_GE(with.wallSeconds, 0.4) << "ran ahead of the wall clock"; }},
    // A terminal attached and a --for: at full speed unless told otherwise.
    {"RealtimeWithATerminalAndFor", nullptr, {"--uart0-pty", "--for", "3s", "--quiet"},
     {"--uart0-pty", "--for", "3s", "--quiet", "--realtime"}, 0,
     [](const Measured& without, const Measured& with) {
       EXPECT_LT(without.wallSeconds, 2.0) << "paced by default with --for";
       EXPECT_GE(with.wallSeconds, 3.0);
     }},
    // A terminal attached and no --for: paced unless told otherwise.
    {"NoRealtime", nullptr, {"--uart0-pty"}, {"--uart0-pty", "--no-realtime"}, 500,
     [](const Measured& without, const Measured& with) {
       EXPECT_LT(without.virtualSeconds, 2.0);
       EXPECT_GT(with.virtualSeconds, 2.0) << "paced to the wall clock all the same";
     }},
    // No debugger comes: held at reset, virtual time never starts.
    {"GdbWait", nullptr, {"--gdb", "{port}"}, {"--gdb", "{port}", "--gdb-wait"}, 500,
     [](const Measured& without, const Measured& with) {
       EXPECT_GT(without.virtualSeconds, 0.0);
       EXPECT_EQ(with.virtualSeconds, 0.0) << "ran without waiting for the debugger";
     }},
};

class OptionReachesTheBoard : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionReachesTheBoard, ThroughTheCommandLine) {
  OptionCase c = GetParam();
  ScratchDir dir;
  std::string image = FIXTURE_ELF;
  if (c.image) writeFile(image = dir / "fw.elf", c.image());
  for (auto* args : {&c.without, &c.with})
    for (auto& a : *args)
      if (a == "{port}") a = freePort();
  const Measured without = runWith(image, c.without, c.signalAfterMs);
  const Measured with = runWith(image, c.with, c.signalAfterMs);
  for (const Measured* r : {&without, &with}) ASSERT_TRUE(r->outcome.exited) << r->outcome.err;
  c.expect(without, with);
}

INSTANTIATE_TEST_SUITE_P(EveryOption, OptionReachesTheBoard, ::testing::ValuesIn(kOptions),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Durations with a fraction ---------------------------------------------------

struct DurationCase {
  const char* name;
  const char* text;
  Picos picos;
};

void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }

class FractionalDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(FractionalDuration, RunsTheTimeItSays) {
  ScratchDir dir;
  const Outcome run = runSim({FIXTURE_ELF, "--for", GetParam().text, "--quiet", "--summary-json", dir / "s.json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> bytes = readFile(dir / "s.json");
  const std::string json(bytes.begin(), bytes.end());
  const std::string tag = "\"requested_time_ps\": ";
  ASSERT_NE(json.find(tag), std::string::npos) << json;
  EXPECT_EQ(std::stoull(json.substr(json.find(tag) + tag.size())), GetParam().picos);
  const std::string ran = "\"virtual_time_ps\": ";
  const Picos virtualTime = std::stoull(json.substr(json.find(ran) + ran.size()));
  EXPECT_GE(virtualTime, GetParam().picos);
  EXPECT_LT(virtualTime, GetParam().picos + kPicosPerUs) << "ran past a block or two";
}

INSTANTIATE_TEST_SUITE_P(Durations, FractionalDuration,
                         ::testing::Values(DurationCase{"OneAndAHalfSeconds", "1.5s", 1'500'000'000'000},
                                           DurationCase{"QuarterMillisecond", "0.25ms", 250'000'000},
                                           DurationCase{"ThreeFractionDigits", "2.125ms", 2'125'000'000},
                                           DurationCase{"FractionOfAMinute", "0.01min", 600'000'000'000},
                                           DurationCase{"LeadingDotMicroseconds", ".5us", 500'000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tm4c::cli
