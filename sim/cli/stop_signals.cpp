#include "stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/exit_codes.h"
#include "trace/output_file.h"

namespace tm4c {

namespace {

volatile std::sig_atomic_t received = 0;
int wakeRead = -1, wakeWrite = -1;

void onStop(int signo) {
  if (received) {
    // The second signal: no cleaning up beyond what a signal handler may do.
    removeTemporaryFiles();
    _exit(exit_code::kSignalBase + signo);
  }
  received = signo;
  const int saved = errno;
  const char byte = 0;
  if (wakeWrite >= 0) (void)!write(wakeWrite, &byte, 1);
  errno = saved;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void installStopSignals() {
  int fds[2];
  if (wakeRead < 0 && pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }
  struct sigaction action = {};
  action.sa_handler = onStop;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signo : kStopSignals) sigaction(signo, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

int stopSignal() { return received; }

int stopSignalFd() { return wakeRead; }

const char* signalName(int signo) {
  switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace tm4c
