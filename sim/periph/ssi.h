// A synchronous serial interface (SSI) of the TM4C1294NCPDT, SSI0 to SSI3,
// as an SPI master in the Freescale frame format, modes 0-3.
//
// Register window: 4 KiB at the instance base (SSI0 0x40008000 ... SSI3
// 0x4000B000). Clock: RCGCSSI bit n.
// Interrupt: one level-sensitive line (onIrqChange), high while MIS has a bit.
// Pins: clk() SSInClk, fss() SSInFss (idle high), dat0() SSInXDAT0, the
// master's transmit line; dat1() SSInXDAT1 is its receive input. A device on
// the bus (attachDevice) answers each frame: its bits leave on deviceOut(),
// which the board drives onto the XDAT1 pin.
//
// Bit rate: the system clock / (CPSDVSR x (1 + SCR)). A frame of DSS + 1
// bits, most significant first, begins as the transmit FIFO has data and
// the module is enabled (CR1.SSE): SSInFss falls and, with SPH 0, the first
// bit is on the line; each bit period has two clock edges, the first half a
// bit after its start (SPO is the idle level). With SPH 0 data is sampled on
// the first edge and changes on the second; with SPH 1 it changes on the
// first and is sampled on the second. Between back-to-back frames SSInFss
// rises for one bit period with SPH 0 and stays low with SPH 1; it rises as
// the last frame ends. With CR1.LBM the receiver takes the transmit bits;
// the frame still goes out on the pins, and a device there still answers.
// Transmit and receive FIFOs of 8 entries; SR (TFE, TNF, RNE, RFF, BSY);
// RXRIS at 4 or more received entries, TXRIS at 4 or fewer to send (with
// CR1.EOT: when the last frame has ended), RORRIS when a frame arrives at a
// full receive FIFO (the frame is lost).
// uDMA: with DMACTL.TXDMAE the transmitter requests a single transfer while
// its FIFO is not full and a burst while it holds 4 or fewer entries; with
// DMACTL.RXDMAE the receiver requests a single transfer while its FIFO holds
// an entry and a burst while it holds 4 or more (dmaRequest,
// onDmaRequestChange). The end of a channel's transfer (dmaDone) sets
// DMATXRIS or DMARXRIS, cleared through ICR.
//
// TI synchronous serial format (CR0.FRF 1; SPO and SPH do not apply):
// SSInClk and SSInFss idle low. A frame starts with a sync period, one bit
// period in which SSInFss is high while SSInClk pulses; then DSS + 1 bit
// periods, each bit driven on SSInClk's rising edge (the start of its
// period) and sampled on its falling edge half a bit later. The received
// frame reaches the FIFO a bit period after its last bit began, where the
// next rising edge would be. Back to back, the next frame's sync period is
// the last bit's period of the frame before: SSInFss is high again during
// the LSB, and the next frame's MSB follows at once.
//
// Caveat: the MICROWIRE frame format, slave mode (CR1.MS), the bi- and
// quad-SSI modes (CR1.MODE), the receive time-out (RTRIS) and the alternate
// clock (CC) are not modelled and are reported when selected.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dma_request.h"
#include "core/clock.h"
#include "core/peripheral.h"
#include "core/scheduler.h"
#include "core/wire.h"

namespace tm4c {

namespace ssi {

// Register offsets.
constexpr uint32_t CR0 = 0x000;   // control 0: data size, format, clock
constexpr uint32_t CR1 = 0x004;   // control 1: enable, master/slave, loopback
constexpr uint32_t DR = 0x008;    // data
constexpr uint32_t SR = 0x00C;    // status
constexpr uint32_t CPSR = 0x010;  // clock prescale
constexpr uint32_t IM = 0x014;    // interrupt mask
constexpr uint32_t RIS = 0x018;   // raw interrupt status
constexpr uint32_t MIS = 0x01C;   // masked interrupt status
constexpr uint32_t ICR = 0x020;   // interrupt clear
constexpr uint32_t DMACTL = 0x024;  // uDMA control
constexpr uint32_t CC = 0xFC8;    // clock configuration

// CR0 fields.
constexpr uint32_t CR0_DSS_M = 0xF;        // data size - 1 (3-15)
constexpr uint32_t CR0_FRF_M = 0x3u << 4;  // frame format: 0 Freescale SPI
constexpr uint32_t CR0_FRF_TI = 0x1u << 4;  // TI synchronous serial
constexpr uint32_t CR0_SPO = 1u << 6;      // clock idle high
constexpr uint32_t CR0_SPH = 1u << 7;      // data sampled on the second edge
constexpr uint32_t CR0_SCR_SHIFT = 8;      // serial clock rate
// CR1 bits.
constexpr uint32_t CR1_LBM = 1u << 0;   // loopback
constexpr uint32_t CR1_SSE = 1u << 1;   // enable
constexpr uint32_t CR1_MS = 1u << 2;    // slave
constexpr uint32_t CR1_EOT = 1u << 4;   // TXRIS at the end of transmission
constexpr uint32_t CR1_MODE_M = 0x3u << 6;
// SR bits.
constexpr uint32_t SR_TFE = 1u << 0;  // transmit FIFO empty
constexpr uint32_t SR_TNF = 1u << 1;  // transmit FIFO not full
constexpr uint32_t SR_RNE = 1u << 2;  // receive FIFO not empty
constexpr uint32_t SR_RFF = 1u << 3;  // receive FIFO full
constexpr uint32_t SR_BSY = 1u << 4;  // busy
// IM, RIS, MIS (and ICR for RORIC, RTIC).
constexpr uint32_t INT_ROR = 1u << 0;  // receive overrun
constexpr uint32_t INT_RT = 1u << 1;   // receive time-out
constexpr uint32_t INT_RX = 1u << 2;   // receive FIFO half full or more
constexpr uint32_t INT_TX = 1u << 3;   // transmit FIFO half empty or less (or EOT)
constexpr uint32_t INT_DMARX = 1u << 4;  // receive uDMA transfer complete
constexpr uint32_t INT_DMATX = 1u << 5;  // transmit uDMA transfer complete
// DMACTL bits.
constexpr uint32_t DMACTL_RXDMAE = 1u << 0;  // receive uDMA requests enabled
constexpr uint32_t DMACTL_TXDMAE = 1u << 1;  // transmit uDMA requests enabled

constexpr size_t kFifoDepth = 8;

}  // namespace ssi

class Ssi final : public Peripheral {
 public:
  Ssi(const std::string& name, uint32_t base, SystemClock& clock, Scheduler& scheduler, GuestErrors& errors);

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;
  std::vector<RegisterName> registerNames() const override;
  bool readIsPure(uint32_t offset) const override { return offset != ssi::DR; }

  Wire& clk() { return clk_; }
  Wire& fss() { return fss_; }
  Wire& dat0() { return dat0_; }
  Wire& dat1() { return dat1_; }
  Wire& deviceOut() { return deviceOut_; }

  // A device on the bus: the frame it answers with, asked as each frame
  // begins (`bits` wide).
  std::function<uint16_t(unsigned bits)> deviceAnswer;
  // Each frame as it ends: when it began, what the master sent and what it
  // received.
  std::function<void(Picos start, uint16_t sent, uint16_t received, unsigned bits)> onFrame;
  std::function<void(bool level)> onIrqChange;

  // The uDMA request lines of the transmitter (`transmit`) or the receiver.
  using DmaRequest = tm4c::DmaRequest;
  DmaRequest dmaRequest(bool transmit) const;
  // Any request line may have changed.
  std::function<void()> onDmaRequestChange;
  // The uDMA channel serving the transmitter or the receiver has completed.
  void dmaDone(bool transmit);

 private:
  std::optional<uint32_t> registerValue(uint32_t offset) const;
  uint32_t sr() const;
  uint32_t ris() const;
  void checkConfiguration();
  void startFrameIfReady();
  void beginFrame();
  void edge(unsigned index);
  // The TI format's frame; `announced`: its sync period was the LSB period
  // of the frame before, which ends now.
  void beginTiFrame(bool announced);
  void takeFrame();
  void tiBit(unsigned period, bool rising);
  void endFrame();
  void updateIrq();
  unsigned bits() const { return (cr0_ & ssi::CR0_DSS_M) + 1; }
  bool spo() const { return cr0_ & ssi::CR0_SPO; }
  bool sph() const { return cr0_ & ssi::CR0_SPH; }
  bool ti() const { return (cr0_ & ssi::CR0_FRF_M) == ssi::CR0_FRF_TI; }
  void shiftOut(unsigned bit);
  void sample(unsigned bit);

  SystemClock& clock_;
  Scheduler& scheduler_;
  uint32_t cr0_ = 0, cr1_ = 0, cpsr_ = 0, im_ = 0, dmactl_ = 0, cc_ = 0;
  uint32_t latched_ = 0;  // RORRIS, DMARXRIS, DMATXRIS until cleared
  uint32_t dmaLines_ = 0;  // the request lines as last announced
  std::deque<uint16_t> txFifo_, rxFifo_;
  bool irq_ = false;

  // The frame on the wires.
  bool active_ = false;
  Picos frameStart_ = 0, halfBit_ = 0;
  uint16_t sending_ = 0, answer_ = 0, received_ = 0;
  bool nextAnnounced_ = false;  // TI: SSInFss went high in this frame's LSB period
  std::vector<Scheduler::Id> edges_;  // the frame's clock edges
  Scheduler::Id event_ = 0;           // the gap between frames

  Wire clk_{false}, fss_{true}, dat0_{false}, dat1_{false}, deviceOut_{true};
};

}  // namespace tm4c
