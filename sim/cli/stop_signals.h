// SIGINT (Ctrl-C), SIGTERM (kill, timeout, CI runners) and SIGHUP (a closed
// terminal) all ask a run to end cleanly: the run loop sees stopSignal() at
// its next step (a sleeping loop wakes on stopSignalFd()), finishes the files
// and prints the summary. A second stop signal ends the process at once with
// status 128+N, after removing the hidden temporary files of unfinished
// outputs. SIGPIPE and SIGXFSZ are ignored, so a reader that goes away and a
// file past the size limit (ulimit -f) show up as failed writes with a
// message.
#pragma once

namespace tm4c {

// Installed before any output file is created.
void installStopSignals();
// The first stop signal received, or 0.
int stopSignal();
// A descriptor that becomes readable when a stop signal arrives, for poll();
// -1 before installStopSignals().
int stopSignalFd();
// "SIGTERM" for SIGTERM.
const char* signalName(int signo);

}  // namespace tm4c
