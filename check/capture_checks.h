// What a capture of the fixture's pins must show, checked as the capture
// streams past (see README, "Checking a real fixture"):
// - PA1: 4800 baud 8-N-1, stop bits high, idle high, bytes back to back,
//   the walking-ones stream (and, from reset, the first frame 01 01 02 .. 40);
// - the start sequence: PJ0 low around the bus transfer, 0x01 on PK0-PK7
//   latched by a PN4 rising edge and then PN3's, PN5 low, then the byte
//   parity on PJ1;
// - PN0 flashes of 1 ms, one per frame and per echo.
// When the capture has PA0 (UART0 receive), the bytes received there are
// expected back on PA1 as echoes, between frame bytes, and are taken out of
// the stream before it is locked onto.
// A pulse the capture is too coarse to resolve is a skip, not a failure.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/time.h"
#include "frame_locker.h"
#include "report.h"
#include "uart_decoder.h"

namespace fixture {

enum class Pin { PA1, PA0, PJ0, PJ1, PK0, PK1, PK2, PK3, PK4, PK5, PK6, PK7, PN0, PN3, PN4, PN5, Count };
constexpr size_t kPinCount = static_cast<size_t>(Pin::Count);
const std::array<const char*, kPinCount>& pinNames();

class VcdReader;
// The fixture pin on each of the capture's wires: found by name, or by the
// channel `mapped` names for it (--pin PA1=D3). Throws SourceError when PA1
// or a mapped channel is missing, listing the capture's channels.
std::vector<std::optional<Pin>> pinsOfWires(const VcdReader& vcd, const std::string& source,
                                            const std::map<std::string, std::string>& mapped);

class CaptureChecks {
 public:
  CaptureChecks();

  void change(Pin pin, tm4c::Picos time, char level);
  // `samplePeriod`: the capture's time resolution, one sample.
  void finish(tm4c::Picos end, tm4c::Picos samplePeriod);
  void report(Report& report) const;

 private:
  struct Latch {
    tm4c::Picos time;
    Pin pin;
    int bus;  // PK0-PK7 at the edge, -1 when a bus pin was not driven
    std::optional<tm4c::Picos> lowBefore;  // width of the low pulse just before, when one was seen
  };
  void uartByte(tm4c::Picos start, uint8_t value);
  void received(uint8_t value);
  void decideStart();
  void addUartChecks(Report& report) const;
  void addStartChecks(Report& report) const;
  void addLedCheck(Report& report) const;

  tm4c::Picos samplePeriod_ = 0;
  UartDecoder uart_;
  UartDecoder receive_;                 // PA0
  std::deque<uint8_t> awaitingEcho_;    // received on PA0, not yet seen on PA1
  uint64_t echoes_ = 0;
  std::array<char, kPinCount> level_;
  std::array<std::optional<tm4c::Picos>, kPinCount> fell_;  // last falling edge of PN3/PN4
  std::array<bool, kPinCount> seen_{};                         // the capture has the pin

  // Start sequence.
  bool pj0LowAtStart_ = false;
  std::optional<tm4c::Picos> pj0Rose_;
  std::vector<Latch> latches_;  // PN3/PN4 rising edges up to 1 ms after PJ0 rose
  uint64_t pj1ChangesBefore_ = 0, pj1ChangesAfter_ = 0;
  std::optional<tm4c::Picos> pn5High_;

  // LED flashes on PN0.
  std::optional<tm4c::Picos> ledOn_;
  uint64_t flashes_ = 0;
  tm4c::Picos shortestFlash_ = UINT64_MAX, longestFlash_ = 0;

  // The byte stream, held back until it is known whether it starts at reset.
  std::vector<uint8_t> firstBytes_;
  std::optional<FrameLocker> locker_;
  bool atReset_ = false;
  uint64_t frameBytes_ = 0;
  std::optional<tm4c::Picos> firstByte_, lastByte_;
  tm4c::Picos end_ = 0;
};

}  // namespace fixture
