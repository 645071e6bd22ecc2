#include "capture_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "walking_ones.h"
#include "errors.h"
#include "stream_checks.h"
#include "vcd_reader.h"

namespace fixture {

namespace {

using tm4c::kPicosPerMs;
using tm4c::kPicosPerNs;
using tm4c::kPicosPerS;
using tm4c::kPicosPerUs;
using tm4c::Picos;

constexpr double kBitTime = double(kPicosPerS) / kBaud;
constexpr double kBaudTolerance = 2.0;                   // percent a UART link tolerates
constexpr Picos kOneCycle = kPicosPerS / 120'000'000;    // the narrowest pulse the firmware makes
constexpr Picos kFlash = kPicosPerMs;
constexpr Picos kFlashTolerance = kPicosPerMs / 50;      // 2%
constexpr size_t kBytesToDecideStart = 16;
constexpr uint8_t kLatchedByte = 0x01;
// Memory stays constant whatever the capture holds: the start sequence has
// three latch edges, and a byte waits for its echo a few bytes at most.
constexpr size_t kLatchesKept = 16;
constexpr size_t kAwaitingKept = 64;

std::string format(const char* fmt, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

bool isLatch(Pin p) { return p == Pin::PN3 || p == Pin::PN4; }

}  // namespace

const std::array<const char*, kPinCount>& pinNames() {
  static const std::array<const char*, kPinCount> names = {"PA1", "PA0", "PJ0", "PJ1", "PK0", "PK1", "PK2", "PK3", "PK4",
                                                           "PK5", "PK6", "PK7", "PN0", "PN3", "PN4", "PN5"};
  return names;
}

std::vector<std::optional<Pin>> pinsOfWires(const VcdReader& vcd, const std::string& source,
                                            const std::map<std::string, std::string>& mapped) {
  std::vector<std::optional<Pin>> pinOfWire(vcd.wires().size());
  std::string channels;
  for (const auto& w : vcd.wires()) channels += (channels.empty() ? "" : " ") + w.name;
  if (channels.empty()) channels = "none";
  for (size_t p = 0; p < kPinCount; ++p) {
    const std::string pin = pinNames()[p];
    const auto map = mapped.find(pin);
    const std::string channel = map == mapped.end() ? pin : map->second;
    bool found = false;
    for (size_t w = 0; w < vcd.wires().size() && !found; ++w)
      if (vcd.wires()[w].name == channel && !pinOfWire[w]) pinOfWire[w] = static_cast<Pin>(p), found = true;
    if (!found && map != mapped.end())
      throw SourceError(source + ": no channel " + channel + " for " + pin + "; its 1-bit channels are: " + channels);
    if (!found && pin == "PA1")
      throw SourceError(source + ": no PA1 in this capture; its 1-bit channels are: " + channels +
                        "; name the one on PA1 with --pin PA1=CHANNEL");
  }
  return pinOfWire;
}

CaptureChecks::CaptureChecks()
    : uart_([this](Picos start, uint8_t value, bool) { uartByte(start, value); }),
      receive_([this](Picos, uint8_t value, bool) { received(value); }, kBitTime) {
  level_.fill('x');
}

void CaptureChecks::change(Pin pin, Picos time, char level) {
  const size_t i = static_cast<size_t>(pin);
  const char before = level_[i];
  const bool first = !seen_[i];
  seen_[i] = true;
  level_[i] = level;
  end_ = std::max(end_, time);
  receive_.advance(time);
  if (pin == Pin::PA1) return uart_.level(time, level);
  if (pin == Pin::PA0) return receive_.level(time, level);
  if (before == level) return;
  const bool rose = level == '1' && !first, fell = level == '0' && before == '1';
  switch (pin) {
    case Pin::PJ0:
      if (level != '1' && (first || time == 0)) pj0LowAtStart_ = true;
      if (level == '1' && !pj0Rose_ && pj0LowAtStart_ && !first) pj0Rose_ = time;
      if (level == '1' && first) pj0LowAtStart_ = false;
      break;
    case Pin::PJ1:
      if (first || (before != '0' && before != '1')) break;
      (pj0Rose_ ? pj1ChangesAfter_ : pj1ChangesBefore_)++;
      break;
    case Pin::PN5:
      if (level == '1' && !pn5High_) pn5High_ = time;
      break;
    case Pin::PN0:
      if (level == '1' && !first) ledOn_ = time;
      if (fell && ledOn_) {
        const Picos width = time - *ledOn_;
        ++flashes_;
        shortestFlash_ = std::min(shortestFlash_, width);
        longestFlash_ = std::max(longestFlash_, width);
        ledOn_.reset();
      }
      break;
    default:
      break;
  }
  if (isLatch(pin)) {
    if (fell) fell_[i] = time;
    const bool inWindow = !pj0Rose_ || time < *pj0Rose_ + kPicosPerMs;
    if (rose && inWindow && latches_.size() < kLatchesKept) {
      int bus = 0;
      for (Pin k = Pin::PK0; k <= Pin::PK7; k = static_cast<Pin>(static_cast<int>(k) + 1)) {
        const char l = level_[static_cast<size_t>(k)];
        if (l != '0' && l != '1') bus = -1;
        if (bus >= 0 && l == '1') bus |= 1 << (static_cast<int>(k) - static_cast<int>(Pin::PK0));
      }
      std::optional<Picos> low;
      if (fell_[i]) low = time - *fell_[i];
      latches_.push_back({time, pin, bus, low});
      fell_[i].reset();
    }
  }
}

void CaptureChecks::received(uint8_t value) {
  awaitingEcho_.push_back(value);
  // A byte not echoed by the time this many more arrived was dropped (the
  // firmware drops echoes a full transmit FIFO refuses).
  if (awaitingEcho_.size() > kAwaitingKept) awaitingEcho_.pop_front();
}

void CaptureChecks::uartByte(Picos start, uint8_t value) {
  if (!firstByte_) firstByte_ = start;
  lastByte_ = start;
  // PA0's edges up to this start bit are decoded: an echo's byte was received.
  auto echo = std::find(awaitingEcho_.begin(), awaitingEcho_.end(), value);
  if (echo != awaitingEcho_.end()) {
    awaitingEcho_.erase(awaitingEcho_.begin(), echo + 1);
    ++echoes_;
    return;
  }
  if (isFrameByte(value)) ++frameBytes_;
  if (locker_) return locker_->byte(value);
  firstBytes_.push_back(value);
  if (firstBytes_.size() >= kBytesToDecideStart) decideStart();
}

// The capture starts at reset when PJ0 framed the transfer near the first bytes.
void CaptureChecks::decideStart() {
  atReset_ = pj0LowAtStart_ && pj0Rose_.has_value();
  locker_.emplace(atReset_);
  for (uint8_t b : firstBytes_) locker_->byte(b);
}

void CaptureChecks::finish(Picos end, Picos samplePeriod) {
  samplePeriod_ = samplePeriod;
  end_ = std::max(end_, end);
  uart_.finish(end_);
  receive_.finish(end_);
  if (!locker_) decideStart();
  locker_->finish();
}

void CaptureChecks::report(Report& report) const {
  addUartChecks(report);
  addStartChecks(report);
  addLedCheck(report);
}

void CaptureChecks::addUartChecks(Report& report) const {
  const auto bitTime = uart_.bitTime();
  if (!bitTime) {
    report.add({"baud", Status::Fail, "no character on PA1", "4800 baud, 8-N-1"});
    return;
  }
  if (samplePeriod_ * 4 > *bitTime) {
    report.add({"baud", Status::Skip,
                format("capture too coarse: one sample every %.1f us, a bit lasts %.1f us", samplePeriod_ / 1e6,
                       *bitTime / 1e6),
                "4800 baud"});
    return;
  }
  const double baud = double(kPicosPerS) / *bitTime;
  const double error = (baud / kBaud - 1) * 100;
  report.add({"baud", std::fabs(error) <= kBaudTolerance ? Status::Pass : Status::Fail,
              format("%.1f baud (%+.2f%%)", baud, error), "4800 baud within 2%"});
  const bool framingOk = uart_.framingErrors() == 0 && uart_.idleHigh();
  report.add({"framing", framingOk ? Status::Pass : Status::Fail,
              std::to_string(uart_.characters()) + " characters, " + std::to_string(uart_.framingErrors()) +
                  " with a low stop bit; idle " + (uart_.idleHigh() ? "high" : "low somewhere"),
              "every stop bit high, the line idle high"});
  if (!uart_.longestGap())
    report.add({"gap", Status::Skip, "fewer than two characters in a row", "under one bit time between bytes"});
  else
    report.add({"gap", *uart_.longestGap() < kBitTime ? Status::Pass : Status::Fail,
                format("longest %.1f us between a stop bit and the next start bit", *uart_.longestGap() / 1e6),
                format("under one bit time (%.0f us): bytes back to back", kBitTime / 1e6)});
  if (!atReset_)
    report.add({"first-frame", Status::Skip, "the capture starts mid-run (no start sequence on PJ0 before it)",
                "01 01 02 04 08 10 20 40 from reset"});
  else {
    std::string got;
    for (size_t i = 0; i < std::min(firstBytes_.size(), kFrameLength); ++i)
      got += (i ? " " : "") + hexByte(firstBytes_[i]);
    const bool ok = firstBytes_.size() >= kFrameLength &&
                    std::equal(kFirstFrame.begin(), kFirstFrame.end(), firstBytes_.begin());
    report.add({"first-frame", ok ? Status::Pass : Status::Fail, got, "01 01 02 04 08 10 20 40 from reset"});
  }
  const double seconds = lastByte_ ? double(*lastByte_ - *firstByte_ + 10 * *bitTime) / kPicosPerS : 0;
  addStreamChecks(*locker_, seconds, report);
}

void CaptureChecks::addStartChecks(Report& report) const {
  const auto& name = pinNames();
  auto missing = [&](std::initializer_list<Pin> pins) {
    std::string list;
    for (Pin p : pins)
      if (!seen_[static_cast<size_t>(p)]) list += (list.empty() ? "" : ", ") + std::string(name[static_cast<size_t>(p)]);
    return list;
  };
  const std::string startExpected = "PJ0 low from reset until the bus byte is latched, then high";
  const std::string absent = missing({Pin::PJ0, Pin::PK0, Pin::PK1, Pin::PK2, Pin::PK3, Pin::PK4, Pin::PK5, Pin::PK6,
                                      Pin::PK7, Pin::PN3, Pin::PN4});
  if (!absent.empty()) {
    report.add({"start", Status::Skip, "not in this capture: " + absent, startExpected});
  } else if (!pj0LowAtStart_ || !pj0Rose_) {
    report.add({"start", Status::Skip,
                pj0LowAtStart_ ? "PJ0 never rises in the capture"
                               : "the capture starts after the start sequence (PJ0 high from its start)",
                startExpected});
  } else {
    std::vector<Latch> inside, after;
    for (const auto& l : latches_) (l.time < *pj0Rose_ ? inside : after).push_back(l);
    report.add({"start", after.empty() && !inside.empty() ? Status::Pass : Status::Fail,
                format("PJ0 low until %.6f ms", *pj0Rose_ / 1e9) + ", " + std::to_string(inside.size()) +
                    " latch edges before, " + std::to_string(after.size()) + " after",
                startExpected});
    // PN4 once, then PN3 twice (the second after a low pulse of a few
    // cycles), each with 0x01 on the bus.
    int pn4 = 0, pn3 = 0;
    bool orderOk = true, busOk = true;
    std::optional<Picos> pn3Pulse;
    for (const auto& l : latches_) {
      if (l.pin == Pin::PN4) ++pn4, orderOk = orderOk && pn3 == 0;
      else ++pn3, pn3Pulse = l.lowBefore ? l.lowBefore : pn3Pulse;
      if (l.bus != kLatchedByte) busOk = false;
    }
    std::string value = "PN4 rose " + std::to_string(pn4) + "x, PN3 " + std::to_string(pn3) + "x";
    if (pn3Pulse) value += format(", PN3 low %.1f ns before its second edge", double(*pn3Pulse) / kPicosPerNs);
    std::string busSeen;
    for (const auto& l : latches_)
      busSeen += (busSeen.empty() ? "" : " ") + (l.bus < 0 ? std::string("--") : hexByte(static_cast<uint8_t>(l.bus)));
    value += "; bus at the edges: " + (busSeen.empty() ? std::string("none") : busSeen);
    if (!orderOk) value += "; PN3 rose before PN4";
    const std::string latchExpected =
        "PK0-PK7 = 01 latched by one PN4 rising edge, then two PN3 rising edges, the second after a low pulse";
    Status status = pn4 == 1 && pn3 == 2 && orderOk && busOk ? Status::Pass : Status::Fail;
    if (status == Status::Fail && pn4 == 1 && pn3 == 1 && orderOk && busOk && samplePeriod_ > kOneCycle)
      report.add({"latch", Status::Skip,
                  format("capture too coarse: one sample every %.1f ns; PN3's low pulse is a few 120 MHz cycles "
                         "(%.1f ns each) and can fall between samples",
                         double(samplePeriod_) / kPicosPerNs, double(kOneCycle) / kPicosPerNs),
                  latchExpected});
    else
      report.add({"latch", status, value, latchExpected});
  }
  if (!missing({Pin::PN5}).empty())
    report.add({"pn5", Status::Skip, "PN5 not in this capture", "PN5 low throughout"});
  else
    report.add({"pn5", pn5High_ ? Status::Fail : Status::Pass,
                pn5High_ ? format("PN5 high at %.6f ms", *pn5High_ / 1e9) : std::string("low throughout"),
                "PN5 low throughout"});
  if (!missing({Pin::PJ1, Pin::PJ0}).empty())
    report.add({"parity", Status::Skip, "not in this capture: " + missing({Pin::PJ1, Pin::PJ0}),
                "PJ1 toggles with the byte count after the transfer"});
  else if (!pj0Rose_)
    report.add({"parity", Status::Skip, "the capture starts after the start sequence",
                "PJ1 toggles with the byte count after the transfer"});
  else {
    const uint64_t frames = frameBytes_ / kFrameLength;
    const bool ok = pj1ChangesBefore_ == 0 && pj1ChangesAfter_ >= frames && frames > 0;
    report.add({"parity", ok ? Status::Pass : Status::Fail,
                std::to_string(pj1ChangesAfter_) + " changes after the transfer for " + std::to_string(frameBytes_) +
                    " frame bytes, " + std::to_string(pj1ChangesBefore_) + " before",
                "PJ1 still until PJ0 rises, then toggling with the byte count (once a frame or more)"});
  }
}

void CaptureChecks::addLedCheck(Report& report) const {
  const std::string expected = "1 ms flashes (within 2%), one per frame and per echoed byte";
  if (!seen_[static_cast<size_t>(Pin::PN0)]) return report.add({"led", Status::Skip, "PN0 not in this capture", expected});
  // The firmware flashes when it queues a frame's last byte, and for every echo.
  const uint64_t expectedFlashes = frameBytes_ / kFrameLength + echoes_;
  const bool countOk = flashes_ + 1 >= expectedFlashes && flashes_ <= expectedFlashes + 1;
  const bool widthOk = flashes_ > 0 && shortestFlash_ + kFlashTolerance >= kFlash && longestFlash_ <= kFlash + kFlashTolerance;
  std::string value = std::to_string(flashes_) + " flashes for " + std::to_string(frameBytes_ / kFrameLength) +
                      " frames and " + std::to_string(echoes_) + " echoes";
  if (flashes_ > 0) value += format(", %.3f-%.3f ms long", double(shortestFlash_) / kPicosPerMs, double(longestFlash_) / kPicosPerMs);
  report.add({"led", countOk && widthOk ? Status::Pass : Status::Fail, value, expected});
}

}  // namespace fixture
