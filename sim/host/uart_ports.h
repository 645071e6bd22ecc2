// What the command line attaches to the UARTs: for each UART n, the bytes of
// --uartN-in fed into its receive pin from 100 ms on (and a scenario's
// write-uart from when it runs), at the rate and in the format the firmware
// set (or at --uartN-baud), the --uartN-log of every
// byte it transmits, and the --uartN-pty pseudo-terminal (a terminal that
// stops reading is said once, and its drops counted).
#pragma once

#include <poll.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "cli/options.h"
#include "host/pty_uart.h"
#include "trace/uart_log.h"

namespace tm4c {

class UartPorts {
 public:
  static constexpr Picos kInputStart = 100 * kPicosPerMs;

  // Reads every input file first (InputError), then opens the logs and the
  // pseudo-terminals (OutputError); `note` tells the user where each
  // pseudo-terminal is.
  UartPorts(Board& board, const std::array<UartOptions, kUartCount>& options,
            const std::function<void(const std::string&)>& note);
  ~UartPorts();
  UartPorts(const UartPorts&) = delete;
  UartPorts& operator=(const UartPorts&) = delete;

  bool anyPty() const;
  bool hasPty(unsigned n) const;
  // Puts `bytes` on UART n's receive line from `from` on, after what is
  // queued there already (a scenario's write-uart).
  void write(unsigned n, const std::string& bytes, Picos from);
  // Every terminal has been opened by a program at least once.
  bool allPtysOpened() const;
  // The terminals' descriptors to wait on, then what they wrote taken, to
  // start on the lines at `earliest` or later.
  void watch(std::vector<pollfd>& fds) const;
  void serve(Picos earliest);
  // The bytes sent whose stop bit has ended by `now` written to the
  // terminals, and when the next is due.
  void deliver(Picos now);
  std::optional<Picos> nextDelivery() const;
  // The shortest character on the line of a connected terminal.
  std::optional<Picos> shortestCharacter() const;
  std::vector<UartLog*> logs();
  // Bytes each UART's terminal had no room for (its program not reading),
  // by UART number, for the UARTs that dropped any.
  std::map<unsigned, uint64_t> terminalDrops() const;
  // One line for each --uartN-in with bytes left unsent while the firmware
  // has that UART's receiver off.
  std::vector<std::string> unsentInputs() const;

  // Every byte UART n starts to transmit, after its log and terminal.
  std::function<void(unsigned n, uint8_t byte, Picos startBit)> onTransmit;

 private:
  class Feeder;
  struct Port {
    std::unique_ptr<Feeder> feeder;
    std::unique_ptr<UartLog> log;
    std::unique_ptr<PtyUart> pty;
    bool saidDropping = false;
  };
  std::function<void(const std::string&)> note_;
  Board& board_;
  std::array<std::optional<double>, kUartCount> baud_;
  std::array<Port, kUartCount> ports_;
};

}  // namespace tm4c
