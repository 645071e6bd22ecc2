#include "progress.h"

#include <cstdio>

namespace tm4c {

namespace {

constexpr std::chrono::milliseconds kShowAfter{2000};
constexpr std::chrono::milliseconds kEvery{250};

}  // namespace

void Progress::update(Picos virtualNow, uint64_t uartBytes, uint64_t frames) {
  if (!enabled_) return;
  const auto now = Clock::now();
  if (now - start_ < kShowAfter || now - last_ < kEvery) return;
  last_ = now;
  const double wall = std::chrono::duration<double>(now - start_).count();
  const double seconds = static_cast<double>(virtualNow) / static_cast<double>(kPicosPerS);
  std::fprintf(stderr, "\r\033[Kvirtual %.3f s  %.2fx real time  UART0 %llu bytes  %llu frames", seconds,
               seconds / wall, static_cast<unsigned long long>(uartBytes), static_cast<unsigned long long>(frames));
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace tm4c
