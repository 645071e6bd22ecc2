// fixture-check: one verdict on what the test-pattern fixture puts on its
// wires, from a serial port, a logic analyzer's VCD capture or a tm4c-sim
// --uart0-log file. See README, "Checking a real fixture".
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "capture_checks.h"
#include "echo_probe.h"
#include "errors.h"
#include "walking_ones.h"
#include "options.h"
#include "serial_listener.h"
#include "stream_checks.h"
#include "uart_log_reader.h"
#include "vcd_reader.h"

using namespace fixture;

namespace {

constexpr int kPass = 0, kFail = 1, kUsage = 2, kSource = 3, kOutput = 4;
constexpr size_t kEchoBytes = 16;
// A --uart0-log whose first byte starts this early was written from reset.
constexpr uint64_t kResetWindowNs = 10'000'000;

void warn(const std::string& line) { std::fprintf(stderr, "fixture-check: %s\n", line.c_str()); }

void printEvents(const FrameLocker& locker) {
  for (const auto& e : locker.events()) std::printf("  at byte %llu: %s\n", static_cast<unsigned long long>(e.offset), e.what.c_str());
}

// Returns true when the source failed part-way (the figures so far are in the report).
bool checkSerial(const Options& o, Report& report) {
  SerialPort port(o.source);
  FrameLocker locker;
  std::optional<EchoProbe> probe;
  if (o.echo) probe.emplace(o.seed, kEchoBytes);
  const double seconds = double(o.duration) / tm4c::kPicosPerS;
  const Listened l = listen(port, seconds, locker, probe ? &*probe : nullptr, isatty(STDERR_FILENO));
  if (l.disconnected)
    warn(o.source + ": disconnected after " + std::to_string(l.seconds).substr(0, 4) +
         " s (board reset, cable unplugged, or tm4c-sim ended); the figures so far follow");
  if (locker.bytes() == 0 && !l.disconnected)
    warn(o.source + ": no data at all in " + std::to_string(seconds).substr(0, 4) +
         " s; wrong port? cable on the DEBUG USB port? board not flashed (make flash)?");
  addStreamChecks(locker, l.seconds, report);
  if (probe) probe->addCheck(l.framesAfterEcho, report);
  printEvents(locker);
  return l.disconnected;
}

void checkLog(const Options& o, Report& report) {
  std::optional<FrameLocker> locker;
  uint64_t first = 0, last = 0;
  readUartLog(o.source, [&](uint64_t ns, uint8_t value) {
    if (!locker) locker.emplace(ns < kResetWindowNs), first = ns;
    last = ns;
    locker->byte(value);
  });
  if (!locker) locker.emplace(false);
  locker->finish();
  const double seconds = locker->bytes() ? double(last - first) / 1e9 + 1 / kCharsPerSecond : 0;
  addStreamChecks(*locker, seconds, report);
  printEvents(*locker);
}

void checkCapture(const Options& o, Report& report) {
  VcdReader vcd(o.source);
  const auto pinOfWire = pinsOfWires(vcd, o.source, o.pins);
  CaptureChecks checks;
  const tm4c::Picos end = vcd.read([&](tm4c::Picos time, size_t wire, char level) {
    if (pinOfWire[wire]) checks.change(*pinOfWire[wire], time, level);
  });
  checks.finish(end, vcd.samplePeriod());
  checks.report(report);
}

enum class Kind { Serial, Capture, Log };

Kind kindOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT && path.rfind("/dev/", 0) == 0)
      throw SourceError(path + ": no such device; is the board plugged in (the LaunchPad's DEBUG USB port)? see ls /dev/ttyACM*");
    throw SourceError(path + ": " + std::strerror(errno) + "; give a serial device, a .vcd capture or a --uart0-log file");
  }
  if (S_ISCHR(st.st_mode)) return Kind::Serial;
  if (!S_ISREG(st.st_mode))
    throw SourceError(path + ": not a serial device, a .vcd capture or a --uart0-log file");
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw SourceError(path + ": cannot open (" + std::strerror(errno) + ")");
  char head[256] = {};
  const size_t n = std::fread(head, 1, sizeof head - 1, f);
  std::fclose(f);
  const std::string text(head, n);
  const size_t firstChar = text.find_first_not_of(" \t\r\n");
  const int c = firstChar == std::string::npos ? EOF : text[firstChar];
  // A VCD begins with a keyword (after sigrok-cli's "META" line, if any).
  if (c == '$' || text.compare(0, 5, "META ") == 0) return Kind::Capture;
  if (c >= '0' && c <= '9') return Kind::Log;
  throw SourceError(path + (c == EOF ? ": empty file" : ": neither a VCD capture nor a --uart0-log file") +
                    "; give tm4c-sim --vcd or --uart0-log output, or a sigrok/PulseView VCD export");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    o = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    warn(e.what());
    return kUsage;
  }
  if (o.help) {
    std::fputs(usageText().c_str(), stdout);
    return kPass;
  }
  Report report;
  bool sourceFailed = false;
  try {
    const Kind kind = kindOf(o.source);
    if (kind != Kind::Serial && (o.echo || o.durationGiven)) {
      warn(std::string(o.echo ? "--echo" : "--for") + " applies to a serial device, and " + o.source +
           " is a file; leave it out");
      return kUsage;
    }
    if (kind != Kind::Capture && !o.pins.empty()) {
      warn("--pin applies to a VCD capture, and " + o.source + " is not one; leave it out");
      return kUsage;
    }
    if (kind == Kind::Serial) sourceFailed = checkSerial(o, report);
    else if (kind == Kind::Log) checkLog(o, report);
    else checkCapture(o, report);
  } catch (const SourceError& e) {
    warn(e.what());
    return kSource;
  }
  for (const auto& c : report.checks()) std::printf("%s\n", Report::line(c).c_str());
  std::printf("%s\n", report.verdictLine().c_str());
  std::fflush(stdout);
  if (!o.jsonPath.empty()) {
    try {
      report.writeJson(o.jsonPath);
    } catch (const OutputError& e) {
      warn(e.what());
      return kOutput;
    }
  }
  if (sourceFailed) return kSource;
  return report.passed() ? kPass : kFail;
}
