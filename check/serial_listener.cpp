#include "serial_listener.h"

#include <chrono>
#include <cstdio>

#include "stream_checks.h"

namespace fixture {

namespace {

// --echo sends its bytes in the middle of the run: frames before, to lock,
// and after, to show they resume.
constexpr double kEchoFrom = 0.2, kEchoUntil = 0.6;
constexpr double kStatusEvery = 0.25;
constexpr int kPollMs = 20;

}  // namespace

Listened listen(SerialPort& port, double seconds, FrameLocker& locker, EchoProbe* probe, bool statusLine) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto now = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  Listened result;
  uint64_t framesAtLastEcho = 0;
  double lastStatus = 0;
  uint8_t buffer[512];
  for (double t = now(); t < seconds; t = now()) {
    if (probe && t >= kEchoFrom * seconds && t < kEchoUntil * seconds) {
      if (auto b = probe->due(t)) {
        if (!port.write(&*b, 1)) {
          result.disconnected = true;
          break;
        }
        probe->sent(t);
      }
    }
    size_t got = 0;
    const auto read = port.read(buffer, sizeof buffer, got, kPollMs);
    if (read == SerialPort::Read::Gone) {
      result.disconnected = true;
      break;
    }
    const double at = now();
    for (size_t i = 0; i < got; ++i) {
      if (probe && probe->take(buffer[i], at)) {
        framesAtLastEcho = locker.frames();
        continue;
      }
      locker.byte(buffer[i]);
    }
    if (statusLine && at - lastStatus >= kStatusEvery) {
      lastStatus = at;
      std::fprintf(stderr, "\r\033[K%.1f/%.1f s  %llu bytes  %s", at, seconds,
                   static_cast<unsigned long long>(locker.bytes()), streamFigures(locker, at).c_str());
      std::fflush(stderr);
    }
  }
  if (statusLine) std::fprintf(stderr, "\r\033[K");
  result.seconds = now();
  locker.finish();
  result.framesAfterEcho = locker.frames() - framesAtLastEcho;
  return result;
}

}  // namespace fixture
