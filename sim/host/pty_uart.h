// A UART's pins on a pseudo-terminal, for picocom, minicom, screen or
// pyserial: bytes a program writes there go onto the UART's receive line at
// the line's baud rate, queued back to back when they come faster than the
// line; every byte the UART transmits is written there.
//
// The master side stays open for the whole run, so a terminal program that
// closes the device and opens it again is connected again. While no program
// has it open, the master reports a hang-up: transmitted bytes then have no
// reader and are dropped, as on an unplugged cable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "core/wire.h"
#include "periph/serial_line.h"

namespace tm4c {

class PtyUart {
 public:
  // Opens the pseudo-terminal in raw mode. Throws std::runtime_error with a
  // one-line message when it cannot.
  PtyUart(const std::string& uartName, Scheduler& scheduler, Wire& rxLine, unsigned baud);
  ~PtyUart();
  PtyUart(const PtyUart&) = delete;
  PtyUart& operator=(const PtyUart&) = delete;

  const std::string& path() const { return path_; }
  // Takes what the terminal wrote and queues it onto the receive line.
  void poll();
  // A byte the UART sent.
  void transmit(uint8_t byte);
  // The master's descriptor while a terminal is connected, else -1 (a
  // hung-up master is always readable and would keep poll() busy).
  int readableFd() const { return connected_ ? master_ : -1; }
  uint64_t received() const { return received_; }

 private:
  Scheduler& scheduler_;
  SerialTransmitter line_;
  unsigned baud_;
  int master_ = -1;
  std::string path_;
  bool connected_ = false;
  uint64_t received_ = 0;
};

}  // namespace tm4c
