#include "host/uart_ports.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "cli/input_file.h"
#include "periph/uart_partner.h"

namespace tm4c {

// Bytes for a UART's receive line: an input file's from kInputStart on, a
// scenario's from when it writes them; on the line a character at a time as
// the partner takes them, in the order they were given.
class UartPorts::Feeder {
 public:
  Feeder(Board& board, unsigned n, std::optional<double> forcedBaud)
      : board_(board), partner_(board.scheduler, board.uartRxLines[n], board.uart(n), forcedBaud, [this] { return next(); }) {}

  // `bytes` join the line's queue at `from` (now, or a moment to come).
  void append(std::vector<uint8_t> bytes, Picos from) {
    if (bytes.empty()) return;
    size_ += bytes.size();
    if (from <= board_.now()) return add(bytes);
    board_.scheduler.at(from, [this, bytes = std::move(bytes)] { add(bytes); });
  }

  size_t size() const { return size_; }
  size_t unsent() const { return size_ - fed_; }

 private:
  void add(const std::vector<uint8_t>& bytes) {
    queue_.insert(queue_.end(), bytes.begin(), bytes.end());
    partner_.wake();
  }
  std::optional<uint8_t> next() {
    if (queue_.empty()) return std::nullopt;
    const uint8_t byte = queue_.front();
    queue_.pop_front();
    ++fed_;
    return byte;
  }

  Board& board_;
  UartPartner partner_;
  std::deque<uint8_t> queue_;
  size_t size_ = 0, fed_ = 0;
};

UartPorts::UartPorts(Board& board, const std::array<UartOptions, kUartCount>& options,
                     const std::function<void(const std::string&)>& note)
    : note_(note), board_(board) {
  for (unsigned n = 0; n < kUartCount; ++n) baud_[n] = options[n].baud;
  for (unsigned n = 0; n < kUartCount; ++n)
    if (!options[n].inPath.empty())
    {
      ports_[n].feeder = std::make_unique<Feeder>(board, n, options[n].baud);
      ports_[n].feeder->append(readUartInput("--uart" + std::to_string(n) + "-in", options[n].inPath), kInputStart);
    }
  for (unsigned n = 0; n < kUartCount; ++n)
    if (!options[n].logPath.empty()) ports_[n].log = std::make_unique<UartLog>(options[n].logPath);
  for (unsigned n = 0; n < kUartCount; ++n) {
    if (!options[n].pty) continue;
    const std::string name = "uart" + std::to_string(n);
    try {
      ports_[n].pty = std::make_unique<PtyUart>(name, board.scheduler, board.uartRxLines[n], board.uart(n),
                                                options[n].baud);
    } catch (const std::runtime_error& e) {
      throw OutputError(e.what());
    }
    note("UART" + std::to_string(n) + " on " + ports_[n].pty->path());
  }
  for (unsigned n = 0; n < kUartCount; ++n) {
    board.uart(n).onTransmitStart = [this, n](uint8_t byte, Picos t) {
      Port& port = ports_[n];
      if (port.log) port.log->byte(t, byte);
      if (port.pty) port.pty->transmit(byte, t);
      if (onTransmit) onTransmit(n, byte, t);
    };
  }
}

UartPorts::~UartPorts() = default;

bool UartPorts::hasPty(unsigned n) const { return ports_.at(n).pty != nullptr; }

void UartPorts::write(unsigned n, const std::string& bytes, Picos from) {
  Port& port = ports_.at(n);
  if (!port.feeder) port.feeder = std::make_unique<Feeder>(board_, n, baud_[n]);
  port.feeder->append(std::vector<uint8_t>(bytes.begin(), bytes.end()), from);
}

bool UartPorts::anyPty() const {
  return std::any_of(ports_.begin(), ports_.end(), [](const Port& p) { return p.pty != nullptr; });
}

bool UartPorts::allPtysOpened() const {
  return std::all_of(ports_.begin(), ports_.end(), [](const Port& p) { return !p.pty || p.pty->everOpened(); });
}

void UartPorts::watch(std::vector<pollfd>& fds) const {
  for (const Port& p : ports_)
    if (p.pty) p.pty->watch(fds);
}

void UartPorts::serve(Picos earliest) {
  for (Port& p : ports_)
    if (p.pty) p.pty->serve(earliest);
}

void UartPorts::deliver(Picos now) {
  for (unsigned n = 0; n < kUartCount; ++n) {
    Port& port = ports_[n];
    if (!port.pty) continue;
    port.pty->deliver(now);
    if (port.pty->dropped() && !port.saidDropping) {
      port.saidDropping = true;
      note_("UART" + std::to_string(n) + "'s terminal " + port.pty->path() +
            " is open but not reading; what it has no room for is dropped and counted in the summary");
    }
  }
}

std::optional<Picos> UartPorts::nextDelivery() const {
  std::optional<Picos> next;
  for (const Port& p : ports_)
    if (p.pty)
      if (const auto due = p.pty->nextDelivery()) next = std::min(next.value_or(*due), *due);
  return next;
}

std::optional<Picos> UartPorts::shortestCharacter() const {
  std::optional<Picos> shortest;
  for (const Port& p : ports_)
    if (p.pty && p.pty->connected())
      if (const auto time = p.pty->characterTime()) shortest = std::min(shortest.value_or(*time), *time);
  return shortest;
}

std::map<unsigned, uint64_t> UartPorts::terminalDrops() const {
  std::map<unsigned, uint64_t> drops;
  for (unsigned n = 0; n < kUartCount; ++n)
    if (ports_[n].pty && ports_[n].pty->dropped()) drops[n] = ports_[n].pty->dropped();
  return drops;
}

std::vector<std::string> UartPorts::unsentInputs() const {
  std::vector<std::string> lines;
  for (unsigned n = 0; n < kUartCount; ++n) {
    const Feeder* f = ports_[n].feeder.get();
    if (!f || !f->unsent() || board_.uart(n).lineSetup().receiverOn) continue;
    lines.push_back("--uart" + std::to_string(n) + "-in: " + std::to_string(f->unsent()) + " of its " +
                    std::to_string(f->size()) + " bytes were not sent: the firmware left UART" + std::to_string(n) +
                    "'s receiver off (it needs CTL.UARTEN, CTL.RXE and a baud rate latched by an LCRH write)");
  }
  return lines;
}

std::vector<UartLog*> UartPorts::logs() {
  std::vector<UartLog*> all;
  for (Port& p : ports_)
    if (p.log) all.push_back(p.log.get());
  return all;
}

}  // namespace tm4c
