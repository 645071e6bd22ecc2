// The exit status of tm4c-sim: one meaning per value, listed in --help and
// the README. When several apply, the first in this list wins.
#pragma once

namespace tm4c::exit_code {

constexpr int kOk = 0;              // ran as asked (to --for, or until a signal when there was no --for)
constexpr int kOutputFailed = 4;    // an output (stdout too) could not be written; complete outputs are kept
constexpr int kGuestError = 5;      // --strict: the firmware made a guest error, which ended the run
constexpr int kFirmwareFault = 1;   // the firmware halted in a fault or default handler, or locked up
// A scenario (--scenario) failed: a step's expectation was not met, or a
// wait timed out; the run was otherwise as asked. Last in precedence.
constexpr int kScenarioFailed = 6;
constexpr int kUsage = 2;           // bad command line (unknown or repeated option, bad value, output = input)
constexpr int kBadInput = 3;        // bad firmware image or --uart0-in file
constexpr int kInternal = 70;       // a fault of tm4c-sim itself; please report it
constexpr int kResources = 71;      // the machine's limits (ulimit -v) leave too little memory to run
// A run with --for that the debugger's kill ended: as a process that GDB
// kills (SIGKILL) ends, 128 + 9.
constexpr int kKilledByDebugger = 137;
// 128 + signal number: a run with --for that SIGINT, SIGTERM or SIGHUP cut
// short, or any run one ended while a stream output's reader had stopped
// reading (what it had not taken was dropped).
constexpr int kSignalBase = 128;

}  // namespace tm4c::exit_code
