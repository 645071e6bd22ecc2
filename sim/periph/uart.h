// UART0..7 of the TM4C1294NCPDT, an ARM PrimeCell PL011 derivative.
//
// Register window: 4 KiB at the instance base (the board maps UART0 at
// 0x4000C000 and UART2 at 0x4000E000).
// Interrupt: one level-sensitive line, high while MIS != 0 (irq(),
// onIrqChange); the NVIC re-pends it while it stays high.
// Pins: tx() is UnTx, driven by the UART, idle high; rx() is UnRx, driven by
// the pin mux or the outside world and sampled by the UART.
//
// Time: every bit edge of a transmitted character and every mid-bit sample of
// a received one is a scheduler event, placed from the character's start time
// with the bit period of the UART clock as it runs when the character starts.
// The transmit edges inside a character are quiet events (they move only the
// pin); the end of the character, which frees the shifter and may raise
// TXRIS, is not.
//
// Caveat: characters start at the DR write or the falling edge itself, not at
// the next tick of the internal Baud16 clock, and each received bit is
// sampled once, at its middle.
// Caveat: a start bit is recognised on a falling edge of rx(); a low stop bit
// that runs straight into the next start bit hides that start bit.
// Interrupt status, as the datasheet's UARTRIS lists it: TXRIS at the FIFO
// trigger or, with CTL.EOT, at the end of transmission; EOTRIS (bit 11) at
// every end of transmission (the transmit FIFO empty and the last stop bit
// gone); RTRIS seen in RIS and MIS only while IM.RTIM is set. In FIFO-level
// mode a DR write that fills the transmit FIFO above its trigger (with the
// FIFO off, any DR write) clears TXRIS, as does ICR.
//
// uDMA: with DMACTL.TXDMAE the transmitter requests a single transfer while
// the transmit FIFO has a free entry and a burst while it holds fewer
// characters than its IFLS trigger level; with DMACTL.RXDMAE the receiver
// requests a single transfer while the receive FIFO holds a character and a
// burst while it holds its trigger level or more (dmaRequest,
// onDmaRequestChange). The end of a channel's transfer (dmaDone) sets
// DMATXRIS or DMARXRIS.
//
// Caveat: IrDA (SIREN, SIRLP, ILPR), smart card (SMART), loopback (LBE),
// modem and flow-control lines (DTR, RTS, RTSEN, CTSEN and their interrupts),
// 9-bit mode and DMACTL.DMAERR are stored but not modelled; the firmware
// setting one is reported as a guest error.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "core/dma_request.h"
#include "core/peripheral.h"
#include "core/scheduler.h"
#include "core/time.h"
#include "core/wire.h"

namespace tm4c {

class Uart : public Peripheral {
 public:
  // Register offsets.
  static constexpr uint32_t DR = 0x000;            // data
  static constexpr uint32_t RSR = 0x004;           // receive status (read)
  static constexpr uint32_t ECR = 0x004;           // error clear (write)
  static constexpr uint32_t FR = 0x018;            // flags
  static constexpr uint32_t ILPR = 0x020;          // IrDA low-power divisor
  static constexpr uint32_t IBRD = 0x024;          // integer baud-rate divisor
  static constexpr uint32_t FBRD = 0x028;          // fractional baud-rate divisor
  static constexpr uint32_t LCRH = 0x02C;          // line control
  static constexpr uint32_t CTL = 0x030;           // control
  static constexpr uint32_t IFLS = 0x034;          // interrupt FIFO level select
  static constexpr uint32_t IM = 0x038;            // interrupt mask
  static constexpr uint32_t RIS = 0x03C;           // raw interrupt status
  static constexpr uint32_t MIS = 0x040;           // masked interrupt status
  static constexpr uint32_t ICR = 0x044;           // interrupt clear
  static constexpr uint32_t DMACTL = 0x048;        // uDMA control
  static constexpr uint32_t NINEBITADDR = 0x0A4;   // 9-bit self address
  static constexpr uint32_t NINEBITAMASK = 0x0A8;  // 9-bit self address mask
  static constexpr uint32_t PP = 0xFC0;            // peripheral properties
  static constexpr uint32_t CC = 0xFC8;            // clock configuration
  static constexpr uint32_t PERIPH_ID4 = 0xFD0;    // identification, through PCELL_ID3
  static constexpr uint32_t PERIPH_ID5 = 0xFD4;
  static constexpr uint32_t PERIPH_ID6 = 0xFD8;
  static constexpr uint32_t PERIPH_ID7 = 0xFDC;
  static constexpr uint32_t PERIPH_ID0 = 0xFE0;
  static constexpr uint32_t PERIPH_ID1 = 0xFE4;
  static constexpr uint32_t PERIPH_ID2 = 0xFE8;
  static constexpr uint32_t PERIPH_ID3 = 0xFEC;
  static constexpr uint32_t PCELL_ID0 = 0xFF0;
  static constexpr uint32_t PCELL_ID1 = 0xFF4;
  static constexpr uint32_t PCELL_ID2 = 0xFF8;
  static constexpr uint32_t PCELL_ID3 = 0xFFC;

  // DR
  static constexpr uint32_t DR_DATA = 0xFF;
  static constexpr uint32_t DR_FE = 1u << 8;   // framing error
  static constexpr uint32_t DR_PE = 1u << 9;   // parity error
  static constexpr uint32_t DR_BE = 1u << 10;  // break error
  static constexpr uint32_t DR_OE = 1u << 11;  // overrun error
  // RSR / ECR
  static constexpr uint32_t RSR_FE = 1u << 0;
  static constexpr uint32_t RSR_PE = 1u << 1;
  static constexpr uint32_t RSR_BE = 1u << 2;
  static constexpr uint32_t RSR_OE = 1u << 3;
  // FR
  static constexpr uint32_t FR_BUSY = 1u << 3;  // transmit FIFO not empty or a character shifting out
  static constexpr uint32_t FR_RXFE = 1u << 4;  // receive FIFO empty
  static constexpr uint32_t FR_TXFF = 1u << 5;  // transmit FIFO full
  static constexpr uint32_t FR_RXFF = 1u << 6;  // receive FIFO full
  static constexpr uint32_t FR_TXFE = 1u << 7;  // transmit FIFO empty
  // LCRH
  static constexpr uint32_t LCRH_BRK = 1u << 0;   // send break
  static constexpr uint32_t LCRH_PEN = 1u << 1;   // parity enable
  static constexpr uint32_t LCRH_EPS = 1u << 2;   // even parity select
  static constexpr uint32_t LCRH_STP2 = 1u << 3;  // two stop bits
  static constexpr uint32_t LCRH_FEN = 1u << 4;   // FIFOs enabled
  static constexpr uint32_t LCRH_WLEN_M = 0x3u << 5;  // word length minus five
  static constexpr uint32_t LCRH_WLEN_S = 5;
  static constexpr uint32_t LCRH_SPS = 1u << 7;   // stick parity
  // CTL
  static constexpr uint32_t CTL_UARTEN = 1u << 0;
  static constexpr uint32_t CTL_SIREN = 1u << 1;   // IrDA
  static constexpr uint32_t CTL_SIRLP = 1u << 2;   // IrDA low power
  static constexpr uint32_t CTL_SMART = 1u << 3;   // ISO 7816 smart card
  static constexpr uint32_t CTL_EOT = 1u << 4;     // TXRIS at end of transmission
  static constexpr uint32_t CTL_HSE = 1u << 5;     // high speed: clock divided by 8, not 16
  static constexpr uint32_t CTL_LBE = 1u << 7;     // loopback
  static constexpr uint32_t CTL_TXE = 1u << 8;
  static constexpr uint32_t CTL_RXE = 1u << 9;
  static constexpr uint32_t CTL_DTR = 1u << 10;
  static constexpr uint32_t CTL_RTS = 1u << 11;
  static constexpr uint32_t CTL_RTSEN = 1u << 14;
  static constexpr uint32_t CTL_CTSEN = 1u << 15;
  // IFLS: 0..4 select 1/8, 1/4, 1/2, 3/4, 7/8 of the FIFO.
  static constexpr uint32_t IFLS_TX_M = 0x7u << 0;
  static constexpr uint32_t IFLS_TX_S = 0;
  static constexpr uint32_t IFLS_RX_M = 0x7u << 3;
  static constexpr uint32_t IFLS_RX_S = 3;
  // Interrupt sources, the same bit in IM (..IM), RIS (..RIS), MIS (..MIS)
  // and ICR (..IC).
  static constexpr uint32_t INT_RI = 1u << 0;   // ring indicator
  static constexpr uint32_t INT_CTS = 1u << 1;
  static constexpr uint32_t INT_DCD = 1u << 2;
  static constexpr uint32_t INT_DSR = 1u << 3;
  static constexpr uint32_t INT_RX = 1u << 4;   // receive FIFO level
  static constexpr uint32_t INT_TX = 1u << 5;   // transmit FIFO level or end of transmission
  static constexpr uint32_t INT_RT = 1u << 6;   // receive timeout
  static constexpr uint32_t INT_FE = 1u << 7;   // framing error
  static constexpr uint32_t INT_PE = 1u << 8;   // parity error
  static constexpr uint32_t INT_BE = 1u << 9;   // break error
  static constexpr uint32_t INT_OE = 1u << 10;  // overrun error
  static constexpr uint32_t INT_EOT = 1u << 11; // end of transmission, whatever CTL.EOT says
  static constexpr uint32_t INT_9BIT = 1u << 12;
  static constexpr uint32_t INT_DMARX = 1u << 16;
  static constexpr uint32_t INT_DMATX = 1u << 17;
  // DMACTL
  static constexpr uint32_t DMACTL_RXDMAE = 1u << 0;
  static constexpr uint32_t DMACTL_TXDMAE = 1u << 1;
  static constexpr uint32_t DMACTL_DMAERR = 1u << 2;
  // 9BITADDR
  static constexpr uint32_t NINEBITADDR_9BITEN = 1u << 15;
  // CC
  static constexpr uint32_t CC_CS_M = 0xF;
  static constexpr uint32_t CC_CS_SYSCLK = 0x0;
  static constexpr uint32_t CC_CS_PIOSC = 0x5;

  // Totals since construction, for people and tests; reset() keeps them.
  struct Counters {
    uint64_t transmitted = 0;    // characters whose last stop bit has left tx()
    uint64_t received = 0;       // characters placed in the receive FIFO, breaks included
    uint64_t txDropped = 0;      // DR writes lost to a full transmit FIFO
    uint64_t overruns = 0;       // characters lost to a full receive FIFO
    uint64_t framingErrors = 0;  // characters with a low stop bit, breaks excluded
    uint64_t parityErrors = 0;
    uint64_t breaks = 0;
  };

  // `scheduler` must outlive the UART.
  Uart(std::string name, uint32_t base, Scheduler& scheduler, GuestErrors& errors);
  ~Uart() override;

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  // Everything but DR reads without a side effect; FR, RIS and MIS change
  // only at the events that start and end characters, never at the quiet
  // bit edges inside one.
  bool readIsPure(uint32_t offset) const override;
  std::vector<RegisterName> registerNames() const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;

  Wire& tx() { return tx_; }
  Wire& rx() { return rx_; }
  bool irq() const { return (rawStatus() & im_) != 0; }
  // A character is on tx(), or the transmit FIFO holds one the transmitter
  // will start (enabled, no break, a baud rate latched).
  bool sending() const;

  // How the receiver reads rx() now, for a far end that follows the
  // firmware: whether it receives (UARTEN, RXE and a baud rate latched),
  // its bit period (divisor/64 x clockDivider cycles of a clock at hz) and
  // the frame format LCRH gives.
  struct LineSetup {
    bool receiverOn;
    uint64_t divisor;       // 64 x IBRD + FBRD, as the last LCRH write latched them
    uint32_t clockDivider;  // 16, or 8 with CTL.HSE
    uint32_t hz;            // the UART clock
    uint32_t lcrh;
  };
  LineSetup lineSetup() const;
  // CTL, LCRH or CC was written: lineSetup() may have changed.
  std::function<void()> onLineSetup;
  const Counters& counters() const { return counters_; }

  // The uDMA request lines of the transmitter (`transmit`) or the receiver.
  using DmaRequest = tm4c::DmaRequest;
  DmaRequest dmaRequest(bool transmit) const;
  // A request line may have changed.
  std::function<void()> onDmaRequestChange;
  // The uDMA channel serving the transmitter or the receiver has completed.
  void dmaDone(bool transmit);

  // Fault injection for tests: sets raw interrupt status bits as if their
  // conditions had just occurred (a transmit-done or receive timeout at a
  // chosen instant).
  void injectInterrupt(uint32_t risBits);

  // The interrupt line changed level.
  std::function<void(bool)> onIrqChange;
  // A character's start bit begins on tx() at `startBit`.
  std::function<void(uint8_t byte, Picos startBit)> onTransmitStart;
  // A DR write put `byte` into the transmit FIFO (a write to a full FIFO
  // does not).
  std::function<void(uint8_t byte)> onQueued;
  // A received character entered the receive FIFO: data bits 7:0 and the
  // DR error bits FE, PE, BE, OE.
  std::function<void(uint16_t entry)> onReceived;

 private:
  // The bit period of one character, fixed when it starts:
  // divisor/64 x clockDivider cycles of a clock at `hz`.
  struct BitTiming {
    uint64_t divisor = 0;  // 64 x IBRD + FBRD
    uint32_t clockDivider = 16;
    uint32_t hz = 1;
    Picos after(Picos start, uint64_t halfBits) const;
  };
  struct Shifter {
    bool active = false;
    uint16_t levels = 0;  // bit k is the line level during bit k of the frame
    unsigned length = 0;  // bits in the frame
    unsigned bit = 0;     // the bit on the line now
    Picos start = 0;
    BitTiming timing;
  };
  struct Incoming {
    Picos start = 0;
    BitTiming timing;
    uint32_t lcrh = 0;    // frame format as the character started
    uint16_t levels = 0;  // bit k is the level sampled in the middle of bit k
    unsigned length = 0;  // bits to sample: start, data, parity, first stop bit
    unsigned bit = 0;
  };

  uint32_t readData();
  std::optional<uint32_t> registerValue(uint32_t offset) const;  // none: not a readable register
  uint32_t flags() const;
  void writeData(uint32_t value);
  void writeLineControl(uint32_t value);
  void writeControl(uint32_t value);
  void writeFifoLevels(uint32_t value);
  void writeClockConfig(uint32_t value);
  // Reports each bit of `reg` that the model stores only, newly set by a write.
  void reportUnmodelled(uint32_t reg, uint32_t before, uint32_t after);
  void checkDivisor();

  void startTransmitIfReady();
  void transmitBit(unsigned bit);
  void transmitDone();
  void driveTx();

  void rxEdge(bool level);
  void sampleRx();
  void receiveCharacter();
  void armTimeout();

  bool fifoEnabled() const { return (lcrh_ & LCRH_FEN) != 0; }
  size_t depth() const;
  size_t txTrigger() const;
  size_t rxTrigger() const;
  bool divisorValid() const { return latchedDivisor_ >= 64; }
  BitTiming currentTiming() const;
  uint32_t rawStatus() const;
  void updateIrq();

  Scheduler& scheduler_;
  Wire tx_{true};
  Wire rx_{true};

  uint32_t rsr_ = 0;
  uint32_t ilpr_ = 0;
  uint32_t ibrd_ = 0;
  uint32_t fbrd_ = 0;
  uint32_t lcrh_ = 0;
  uint32_t ctl_ = 0;
  uint32_t ifls_ = 0;
  uint32_t im_ = 0;
  uint32_t ris_ = 0;
  uint32_t dmactl_ = 0;
  uint32_t nineBitAddr_ = 0;
  uint32_t nineBitAmask_ = 0;
  uint32_t cc_ = 0;
  uint64_t latchedDivisor_ = 0;  // 64 x IBRD + FBRD as the last LCRH write latched them

  std::deque<uint8_t> txFifo_;
  std::deque<uint16_t> rxFifo_;  // data with DR_FE, DR_PE, DR_BE
  bool rxOverrun_ = false;       // DR_OE: a character was lost and none has entered the FIFO since

  Shifter shifter_;
  Scheduler::Id txEvent_ = 0;  // the end of the character on the line
  std::array<Scheduler::Id, 16> txBitEvents_{};  // its bit edges before that
  bool receiving_ = false;
  Incoming incoming_;
  Scheduler::Id rxEvent_ = 0;
  Picos lastReceived_ = 0;
  BitTiming lastReceivedTiming_;
  Scheduler::Id timeoutEvent_ = 0;

  bool irqLevel_ = false;
  uint32_t dmaLines_ = 0;  // the request lines as last announced
  bool stallReported_ = false;
  Counters counters_;
};

}  // namespace tm4c
