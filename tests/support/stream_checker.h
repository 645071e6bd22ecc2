// Watches the fixture's UART0 stream on a running board and checks, as it
// goes, what must hold whatever arrives on the receive line:
// - frame bytes walk 01 02 04 .. 80 (after the first frame's 01 01 .. 40),
//   none lost or doubled, so every frame is whole and echoes fall between
//   frame bytes;
// - every echoed byte is a received byte, in order; bytes skipped are the
//   ones the firmware counted as dropped;
// - the gap between two frame bytes is explained by the echo work between
//   them (echo bytes on the line, 1 ms per echoed or dropped byte);
// - the transmit cursor stays inside txBuffer; no fault handler is entered.
//
// Frame bytes and echoes are told apart by the routine that wrote them to
// the UART: UARTCharPut (the frame, through UARTSend) or
// UARTCharPutNonBlocking (the echo).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "board/board.h"
#include "frame.h"

namespace tm4c::testing {

class StreamChecker {
 public:
  static constexpr size_t kViolationsKept = 20;
  static constexpr Picos kCharTime = 10 * kPicosPerS / 4800;
  static constexpr Picos kFlash = kPicosPerMs + kPicosPerMs / 50;  // 1 ms, 2% tolerance
  static constexpr Picos kSlack = 300 * kPicosPerUs;                // handler and loop latency

  explicit StreamChecker(Board& board)
      : board_(board),
        echoDropped_(board.address("echoDropped")) {
    board.uart0.onReceived = [this](uint16_t entry) {
      ++received_;
      pendingEchoes_.push_back(static_cast<uint8_t>(entry));
    };
    board.uart0.onQueued = [this](uint8_t) { writers_.push_back(writerNow()); };
    auto previousStart = board.uart0.onTransmitStart;
    board.uart0.onTransmitStart = [this, previousStart](uint8_t byte, Picos t) {
      if (previousStart) previousStart(byte, t);
      transmitted(byte, t);
    };
    board.cpu.onExceptionEntry = [this](int exception, uint32_t) { exceptionEntered(exception); };
  }

  // Call at the end of the run (and whenever convenient): checks the dropped
  // count against the firmware's own.
  void finish() {
    if (frameBytes_ > 0) checkGap(board_.now(), "since the last frame byte: ");
    const uint32_t dropped = board_.read32(echoDropped_);
    if (skipped_ > dropped)
      violation("echoes skipped " + std::to_string(skipped_) + " received bytes, firmware counted " +
                std::to_string(dropped) + " dropped");
    if (board_.halted()) violation("firmware halted: " + board_.haltReport());
  }

  const std::vector<std::string>& violations() const { return violations_; }
  uint64_t violationCount() const { return violationCount_; }
  uint64_t frames() const { return frames_; }
  uint64_t frameBytes() const { return frameBytes_; }
  uint64_t received() const { return received_; }
  uint64_t echoed() const { return echoed_; }
  uint32_t dropped() const { return board_.read32(echoDropped_); }
  Picos longestFrameByteGap() const { return longestGap_; }
  Picos longestFrameGap() const { return longestFrameGap_; }

 private:
  enum class Writer { Frame, Echo, Other };

  Writer writerNow() const {
    const std::string where = board_.symbolize(board_.cpu.blockStart());
    const std::string function = where.substr(0, where.find('+'));
    if (function == "UARTCharPut") return Writer::Frame;
    if (function == "UARTCharPutNonBlocking") return Writer::Echo;
    return Writer::Other;
  }

  void transmitted(uint8_t byte, Picos t) {
    if (writers_.empty()) {
      violation("a byte left UART0 that nobody queued");
      return;
    }
    const Writer writer = writers_.front();
    writers_.pop_front();
    if (writer == Writer::Echo) return echo(byte);
    if (writer == Writer::Other) return violation("byte " + hex(byte) + " written by neither the frame nor the echo");
    frameByte(byte, t);
  }

  void echo(uint8_t byte) {
    ++echoed_;
    ++echoesSinceFrameByte_;
    auto it = std::find(pendingEchoes_.begin(), pendingEchoes_.end(), byte);
    if (it == pendingEchoes_.end()) return violation("echoed " + hex(byte) + ", which was not received next");
    skipped_ += static_cast<uint64_t>(it - pendingEchoes_.begin());
    pendingEchoes_.erase(pendingEchoes_.begin(), it + 1);
  }

  void frameByte(uint8_t byte, Picos t) {
    const uint8_t expected = frameBytes_ < kFrameLength ? kFirstFrame[frameBytes_] : kFrame[frameBytes_ % kFrameLength];
    if (byte != expected)
      violation("frame byte " + std::to_string(frameBytes_) + " is " + hex(byte) + ", expected " + hex(expected));
    if (frameBytes_ > 0) {
      checkGap(t, "");
      longestGap_ = std::max(longestGap_, t - lastFrameByte_);
      droppedAtFrameByte_ = board_.read32(echoDropped_);
    }
    if (frameBytes_ >= 8 && frameBytes_ % 8 == 0) {
      if (frames_ > 0) longestFrameGap_ = std::max(longestFrameGap_, t - lastFrameStart_);
      lastFrameStart_ = t;
      ++frames_;
    }
    lastFrameByte_ = t;
    echoesSinceFrameByte_ = 0;
    ++frameBytes_;
  }

  // The time from the last frame byte to `t` must be explained by the echo
  // work done since: echo bytes on the line and 1 ms per byte handled.
  void checkGap(Picos t, const std::string& context) {
    const uint32_t dropped = board_.read32(echoDropped_);
    const Picos gap = t - lastFrameByte_;
    const uint64_t echoWork = echoesSinceFrameByte_ + (dropped - droppedAtFrameByte_);
    const Picos allowed = (1 + echoesSinceFrameByte_) * kCharTime + (echoWork + 1) * kFlash + kSlack;
    if (gap > allowed)
      violation(context + "frame bytes " + std::to_string(gap / kPicosPerUs) + " us apart with " +
                std::to_string(echoWork) + " echo bytes of work between them");
  }

  void exceptionEntered(int exception) {
    if (exception != Board::kUart0Exception) {
      violation("exception " + std::to_string(exception) + " (" + exceptionName(exception) + ") entered");
      return;
    }
    if (!cursorInsideFrame(board_))
      violation("transmit cursor at " + hex(board_.read32(board_.address("txPtr"))) + ", outside txBuffer");
  }

  void violation(const std::string& what) {
    ++violationCount_;
    if (violations_.size() < kViolationsKept)
      violations_.push_back(std::to_string(board_.now() / kPicosPerUs) + " us: " + what);
  }

  static std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02x", v);
    return buf;
  }

  Board& board_;
  const uint32_t echoDropped_;
  std::deque<Writer> writers_;
  std::deque<uint8_t> pendingEchoes_;
  std::vector<std::string> violations_;
  uint64_t violationCount_ = 0, frames_ = 0, frameBytes_ = 0, received_ = 0, echoed_ = 0, skipped_ = 0;
  uint64_t echoesSinceFrameByte_ = 0;
  uint32_t droppedAtFrameByte_ = 0;
  Picos lastFrameByte_ = 0, lastFrameStart_ = 0, longestGap_ = 0, longestFrameGap_ = 0;
};

}  // namespace tm4c::testing
