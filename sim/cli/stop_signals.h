// SIGINT (Ctrl-C), SIGTERM (kill, timeout, CI runners) and SIGHUP (a closed
// terminal) all ask a run to end cleanly: the run loop sees stopSignal() at
// its next step, finishes the files and prints the summary. A second signal
// of the same kind ends the process at once. SIGPIPE is ignored, so a reader
// that goes away shows up as a failed write with a message.
#pragma once

namespace tm4c {

void installStopSignals();
// The first stop signal received, or 0.
int stopSignal();
// "SIGTERM" for SIGTERM.
const char* signalName(int signo);

}  // namespace tm4c
