#include "stop_signals.h"

#include <csignal>

namespace tm4c {

namespace {

volatile std::sig_atomic_t received = 0;

void onStop(int signo) {
  if (!received) received = signo;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void installStopSignals() {
  struct sigaction action = {};
  action.sa_handler = onStop;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signo : kStopSignals) sigaction(signo, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int stopSignal() { return received; }

const char* signalName(int signo) {
  switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace tm4c
