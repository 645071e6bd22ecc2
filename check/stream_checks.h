// The checks of the UART0 byte stream, whatever it came from (a serial port,
// a capture's PA1, a --uart0-log file): `stream` (locked, frames and bytes
// per second, line use, lost/extra/wrong) and `diagnosis` (what the wrong
// bytes mean).
#pragma once

#include "frame_locker.h"
#include "report.h"

namespace fixture {

// `seconds`: how long the stream was listened to or spans.
void addStreamChecks(const FrameLocker& locker, double seconds, Report& report);

// "59.9 frames/s, 479.6 bytes/s, line use 99.9%; lost 0, extra 0, wrong 0"
std::string streamFigures(const FrameLocker& locker, double seconds);

}  // namespace fixture
