// libFuzzer target: the UART model driven by a sequence of operations, as
// firmware and a serial line would drive it: register writes within the
// ranges the registers hold, register reads, edges and whole characters on
// the receive line, clock changes, resets and the passing of time.
//
// After every operation the model must agree with what it was given:
//   - the receive FIFO holds the characters received minus those read, never
//     more than 16, and FR.RXFE / FR.RXFF say so;
//   - the transmit FIFO holds the bytes accepted minus those started, never
//     more than 16, and FR.TXFE / FR.TXFF / FR.BUSY say so;
//   - MIS == RIS & IM, and the interrupt line (irq() and the last
//     onIrqChange) is high exactly when MIS != 0;
//   - a character starts at the present instant.
//
// Input format (see uart_seeds.py): a byte selecting the operation, then its
// arguments, little-endian; an input that ends early reads zeros.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/clock.h"
#include "core/peripheral.h"
#include "core/scheduler.h"
#include "core/time.h"
#include "periph/uart.h"

namespace {

using tm4c::Picos;
using tm4c::Uart;

constexpr uint32_t kModelledCtl = Uart::CTL_UARTEN | Uart::CTL_EOT | Uart::CTL_HSE | Uart::CTL_TXE | Uart::CTL_RXE;
constexpr uint32_t kInterrupts = 0x7FF;
constexpr size_t kFifoDepth = 16;
constexpr uint32_t kMinHz = 1'000'000, kMaxHz = 120'000'000;
constexpr uint32_t kPioscHz = 16'000'000;  // the UART clock when CC selects the internal oscillator

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return u16() | (uint32_t(u16()) << 16); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class NullErrors : public tm4c::GuestErrors {
 public:
  void guestError(const std::string&) override { ++count; }
  uint64_t count = 0;
};

class Harness {
 public:
  Harness() {
    uart.onIrqChange = [this](bool level) { irqLine = level; };
    uart.onTransmitStart = [this](uint8_t, Picos start) {
      require(start == scheduler.now(), "a character starts at another instant than the present");
      ++started;
    };
  }

  void run(Input& in) {
    while (!in.done()) {
      step(in);
      ++op;
      check();
    }
  }

 private:
  enum Op : uint8_t {
    WriteCtl, WriteLcrh, WriteIbrd, WriteFbrd, WriteIfls, WriteIm, WriteIcr, WriteDr, WriteEcr,
    ReadDr, ReadRsr, ReadFr, ReadRis, ReadMis,
    RxEdge, RxCharacter, Advance, RunUntilIdle, SetClock, Reset, WriteCc,
    kOps
  };

  void step(Input& in) {
    switch (static_cast<Op>(in.u8() % kOps)) {
      case WriteCtl: ctl = in.u16() & kModelledCtl; uart.write(Uart::CTL, ctl); break;
      case WriteLcrh:
        lcrh = in.u8();
        latchedDivisor = 64 * uint64_t(ibrd) + fbrd;
        uart.write(Uart::LCRH, lcrh);
        break;
      case WriteIbrd: ibrd = in.u16(); uart.write(Uart::IBRD, ibrd); break;
      case WriteFbrd: fbrd = in.u8() & 0x3F; uart.write(Uart::FBRD, fbrd); break;
      case WriteIfls: uart.write(Uart::IFLS, in.u8() & 0x3F); break;
      case WriteIm: uart.write(Uart::IM, in.u16() & kInterrupts); break;
      case WriteIcr: uart.write(Uart::ICR, in.u16() & kInterrupts); break;
      case WriteDr: {
        const uint64_t dropped = uart.counters().txDropped;
        uart.write(Uart::DR, in.u8());
        if (uart.counters().txDropped == dropped) ++accepted;
        break;
      }
      case WriteEcr: uart.write(Uart::ECR, 0); break;
      case ReadDr: {
        const bool empty = uart.read(Uart::FR) & Uart::FR_RXFE;
        const uint32_t value = uart.read(Uart::DR);
        if (!empty) ++popped;
        require(!empty || value == 0, "DR of an empty FIFO reads other than 0");
        break;
      }
      case ReadRsr: (void)uart.read(Uart::RSR); break;
      case ReadFr: (void)uart.read(Uart::FR); break;
      case ReadRis: (void)uart.read(Uart::RIS); break;
      case ReadMis: (void)uart.read(Uart::MIS); break;
      case RxEdge: {
        // The line toggles `delay` after the later of now and what is queued.
        const Picos at = lineStart() + in.u32();
        queuedLevel = !queuedLevel;
        drive(at, queuedLevel);
        lineFree = at;
        break;
      }
      case RxCharacter: receiveCharacter(in); break;
      case Advance: {
        const uint8_t exponent = in.u8() % 36;  // up to 34 ms at a time
        advanceTo(scheduler.now() + (Picos(1) << exponent) + in.u16());
        break;
      }
      case RunUntilIdle:
        for (int i = 0; i < 10'000 && scheduler.nextDue() != tm4c::kNever; ++i) advanceTo(scheduler.nextDue());
        break;
      case SetClock: {
        const uint32_t hz = kMinHz + in.u32() % (kMaxHz - kMinHz + 1);
        clock.setHz(hz);
        break;
      }
      case Reset:
        uart.reset();
        ctl = Uart::CTL_TXE | Uart::CTL_RXE;
        lcrh = ibrd = fbrd = cc = 0;
        latchedDivisor = 0;
        popped = uart.counters().received;  // the FIFOs are emptied
        accepted = started;
        finishedBase = uart.counters().transmitted;
        startedBase = started;
        break;
      case WriteCc:
        cc = in.u8() & Uart::CC_CS_M;  // reserved sources included: reported, system clock used
        uart.write(Uart::CC, cc);
        break;
      case kOps: break;
    }
  }

  // A character sent on the receive line: start bit, 8 data bits, an
  // optional parity bit, a stop bit that may be low; at the UART's own bit
  // period skewed by up to +-12.7 %, or at any period.
  void receiveCharacter(Input& in) {
    const uint8_t data = in.u8();
    const uint8_t format = in.u8();
    const int8_t skew = static_cast<int8_t>(in.u8());
    Picos bit = ownBitPeriod();
    if (format & 0x80) bit = 1 + in.u32();
    else bit = bit + static_cast<Picos>(static_cast<int64_t>(bit) * skew / 1000);
    if (bit == 0) bit = 1;

    uint16_t levels = static_cast<uint16_t>(data) << 1;  // start bit 0
    unsigned length = 9;
    if (format & 1) levels |= uint16_t((format >> 1) & 1) << length++;  // parity
    if (!(format & 4)) levels |= uint16_t(1) << length;                  // stop bit
    ++length;
    const Picos start = lineStart();
    for (unsigned k = 0; k < length; ++k) drive(start + k * bit, (levels >> k) & 1);
    queuedLevel = (levels >> (length - 1)) & 1;
    lineFree = start + length * bit;
  }

  // The bit period the UART uses now, as its divisor and clock give it.
  Picos ownBitPeriod() const {
    if (latchedDivisor < 64) return 1'000'000;
    const unsigned __int128 n = (unsigned __int128)latchedDivisor * ((ctl & Uart::CTL_HSE) ? 8 : 16) * tm4c::kPicosPerS;
    const uint64_t hz = cc == Uart::CC_CS_PIOSC ? kPioscHz : clock.hz();
    return static_cast<Picos>(n / (64 * hz));
  }

  Picos lineStart() const { return std::max(scheduler.now(), lineFree); }

  void drive(Picos at, bool level) {
    scheduler.at(at, [this, level] { uart.rx().drive(level); });
  }

  void advanceTo(Picos t) {
    const uint64_t cycle = clock.cycleAt(t);
    if (cycle > clock.cycles()) clock.advance(cycle - clock.cycles());
    scheduler.runDue(clock.now());
  }

  void check() {
    const uint32_t fr = uart.read(Uart::FR);
    const size_t depth = (lcrh & Uart::LCRH_FEN) ? kFifoDepth : 1;

    const uint64_t received = uart.counters().received;
    require(received >= popped, "more characters read than received");
    const uint64_t rxHeld = received - popped;
    require(rxHeld <= kFifoDepth, "receive FIFO above 16");
    require(bool(fr & Uart::FR_RXFE) == (rxHeld == 0), "FR.RXFE disagrees with the receive FIFO");
    require(bool(fr & Uart::FR_RXFF) == (rxHeld >= depth), "FR.RXFF disagrees with the receive FIFO");

    require(accepted >= started, "more characters started than accepted");
    const uint64_t txHeld = accepted - started;
    const uint64_t onLine = (started - startedBase) - (uart.counters().transmitted - finishedBase);
    require(txHeld <= kFifoDepth, "transmit FIFO above 16");
    require(onLine <= 1, "more than one character on the transmit line");
    require(bool(fr & Uart::FR_TXFE) == (txHeld == 0), "FR.TXFE disagrees with the transmit FIFO");
    require(bool(fr & Uart::FR_TXFF) == (txHeld >= depth), "FR.TXFF disagrees with the transmit FIFO");
    require(bool(fr & Uart::FR_BUSY) == (txHeld > 0 || onLine > 0), "FR.BUSY disagrees with the transmitter");

    const uint32_t ris = uart.read(Uart::RIS), im = uart.read(Uart::IM), mis = uart.read(Uart::MIS);
    require(mis == (ris & im), "MIS != RIS & IM");
    require(uart.irq() == ((ris & im) != 0), "irq() != (RIS & IM) != 0");
    require(irqLine == uart.irq(), "the interrupt line's last change disagrees with irq()");
  }

  void require(bool ok, const char* what) const {
    if (ok) return;
    std::fprintf(stderr, "uart_rx_fuzz: after operation %zu: %s\n", op, what);
    std::abort();
  }

  tm4c::SystemClock clock{120'000'000};
  tm4c::Scheduler scheduler{clock};
  NullErrors errors;
  Uart uart{"UART0", 0x4000C000, scheduler, errors};

  // What the fuzzer has done, to hold the model to.
  uint32_t ctl = Uart::CTL_TXE | Uart::CTL_RXE, lcrh = 0, ibrd = 0, fbrd = 0, cc = Uart::CC_CS_SYSCLK;
  uint64_t latchedDivisor = 0;
  uint64_t popped = 0, accepted = 0, started = 0;
  uint64_t startedBase = 0, finishedBase = 0;
  bool irqLine = false;
  bool queuedLevel = true;  // the receive line once every queued edge has run
  Picos lineFree = 0;
  size_t op = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Harness harness;
  harness.run(in);
  return 0;
}
