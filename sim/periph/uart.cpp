#include "periph/uart.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tm4c {

namespace {

using u128 = unsigned __int128;

constexpr size_t kFifoDepth = 16;
// The precision internal oscillator, the UART clock when CC selects it.
constexpr uint32_t kPioscHz = 16'000'000;
// A receive timeout is raised after this many bit periods without a new start bit.
constexpr uint64_t kTimeoutBits = 32;
// FIFO levels of the IFLS selections 1/8, 1/4, 1/2, 3/4 and 7/8.
constexpr std::array<size_t, 5> kTriggerLevel = {2, 4, 8, 12, 14};
constexpr uint32_t kMaxTriggerSelect = 4;

// SC (smart card) and NB (9-bit) support. Caveat: the modem-support bits,
// which differ between instances, read as 0.
constexpr uint32_t kPeripheralProperties = 0x3;
// PERIPH_ID4..7, PERIPH_ID0..3, PCELL_ID0..3.
constexpr std::array<uint32_t, 12> kIdentification = {0x00, 0x00, 0x00, 0x00, 0x60, 0x00,
                                                      0x18, 0x01, 0x0D, 0xF0, 0x05, 0xB1};

constexpr uint32_t kLcrhMask = 0xFF;
constexpr uint32_t kCtlMask = Uart::CTL_UARTEN | Uart::CTL_SIREN | Uart::CTL_SIRLP |
                              Uart::CTL_SMART | Uart::CTL_EOT | Uart::CTL_HSE | Uart::CTL_LBE |
                              Uart::CTL_TXE | Uart::CTL_RXE | Uart::CTL_DTR | Uart::CTL_RTS |
                              Uart::CTL_RTSEN | Uart::CTL_CTSEN;
constexpr uint32_t kIntMask = 0x7FF | Uart::INT_EOT | Uart::INT_9BIT | Uart::INT_DMARX | Uart::INT_DMATX;
constexpr uint32_t kIflsMask = Uart::IFLS_TX_M | Uart::IFLS_RX_M;
constexpr uint32_t kDmactlMask = 0x7;
constexpr uint32_t kNineBitAddrMask = Uart::NINEBITADDR_9BITEN | 0xFF;

struct NamedBit {
  uint32_t reg;
  uint32_t bit;
  const char* what;
};
// Bits the model stores but does not act on.
constexpr NamedBit kUnmodelled[] = {
    {Uart::CTL, Uart::CTL_SIREN, "CTL.SIREN (IrDA)"},
    {Uart::CTL, Uart::CTL_SIRLP, "CTL.SIRLP (IrDA low power)"},
    {Uart::CTL, Uart::CTL_SMART, "CTL.SMART (smart card)"},
    {Uart::CTL, Uart::CTL_LBE, "CTL.LBE (loopback)"},
    {Uart::CTL, Uart::CTL_DTR, "CTL.DTR (modem line)"},
    {Uart::CTL, Uart::CTL_RTS, "CTL.RTS (modem line)"},
    {Uart::CTL, Uart::CTL_RTSEN, "CTL.RTSEN (flow control)"},
    {Uart::CTL, Uart::CTL_CTSEN, "CTL.CTSEN (flow control)"},
    {Uart::IM, Uart::INT_RI, "IM.RIIM (modem line)"},
    {Uart::IM, Uart::INT_CTS, "IM.CTSIM (modem line)"},
    {Uart::IM, Uart::INT_DCD, "IM.DCDIM (modem line)"},
    {Uart::IM, Uart::INT_DSR, "IM.DSRIM (modem line)"},
    {Uart::IM, Uart::INT_9BIT, "IM.9BITIM (9-bit mode)"},
    {Uart::DMACTL, Uart::DMACTL_DMAERR, "DMACTL.DMAERR (uDMA)"},
    {Uart::NINEBITADDR, Uart::NINEBITADDR_9BITEN, "9BITADDR.9BITEN (9-bit mode)"},
};

unsigned wordLength(uint32_t lcrh) { return 5 + ((lcrh & Uart::LCRH_WLEN_M) >> Uart::LCRH_WLEN_S); }

// The parity bit sent after `data` in the format `lcrh` selects.
bool parityBit(uint32_t data, uint32_t lcrh) {
  bool even = (lcrh & Uart::LCRH_EPS) != 0;
  if (lcrh & Uart::LCRH_SPS) return !even;  // stick parity: EPS=1 sends 0, EPS=0 sends 1
  bool odd = __builtin_popcount(data) & 1;
  return even ? odd : !odd;
}

}  // namespace

Picos Uart::BitTiming::after(Picos start, uint64_t halfBits) const {
  // halfBits/2 x divisor/64 x clockDivider cycles, each 1/hz seconds; exact
  // from `start`, so rounding never accumulates over a frame.
  u128 numerator = u128(halfBits) * divisor * clockDivider * kPicosPerS;
  u128 denominator = u128(2) * 64 * hz;
  return start + static_cast<Picos>(numerator / denominator);
}

Uart::Uart(std::string name, uint32_t base, Scheduler& scheduler, GuestErrors& errors)
    : Peripheral(std::move(name), base, 0x1000, errors), scheduler_(scheduler) {
  rx_.onChange([this](bool level) { rxEdge(level); });
  reset();
}

Uart::~Uart() {
  scheduler_.cancel(txEvent_);
  for (Scheduler::Id id : txBitEvents_) scheduler_.cancel(id);
  scheduler_.cancel(rxEvent_);
  scheduler_.cancel(timeoutEvent_);
}

void Uart::reset() {
  scheduler_.cancel(txEvent_);
  for (Scheduler::Id& id : txBitEvents_) scheduler_.cancel(std::exchange(id, 0));
  scheduler_.cancel(rxEvent_);
  scheduler_.cancel(timeoutEvent_);
  txEvent_ = rxEvent_ = timeoutEvent_ = 0;

  rsr_ = 0x0;
  ilpr_ = 0x0;
  ibrd_ = 0x0;
  fbrd_ = 0x0;
  lcrh_ = 0x0;
  ctl_ = CTL_RXE | CTL_TXE;  // 0x300
  ifls_ = 0x12;              // 1/2 for both FIFOs
  im_ = 0x0;
  ris_ = 0x0;
  dmactl_ = 0x0;
  nineBitAddr_ = 0x0;
  nineBitAmask_ = 0xFF;
  cc_ = CC_CS_SYSCLK;
  latchedDivisor_ = 0;

  txFifo_.clear();
  rxFifo_.clear();
  rxOverrun_ = false;
  shifter_ = Shifter{};
  receiving_ = false;
  incoming_ = Incoming{};
  stallReported_ = false;
  driveTx();
  updateIrq();
}

bool Uart::readIsPure(uint32_t offset) const {
  switch (offset) {
    case RSR: case FR: case ILPR: case IBRD: case FBRD: case LCRH: case CTL: case IFLS: case IM:
    case RIS: case MIS: case DMACTL: case NINEBITADDR: case NINEBITAMASK: case PP: case CC:
    case PERIPH_ID4: case PERIPH_ID5: case PERIPH_ID6: case PERIPH_ID7:
    case PERIPH_ID0: case PERIPH_ID1: case PERIPH_ID2: case PERIPH_ID3:
    case PCELL_ID0: case PCELL_ID1: case PCELL_ID2: case PCELL_ID3:
      return true;
    default:
      return false;  // DR pops the receive FIFO; the rest report a guest error
  }
}

uint32_t Uart::read(uint32_t offset) {
  if (offset == DR) return readData();
  if (offset == ICR) {
    guestError("read of write-only ICR (offset " + hex(offset) + "), reads as 0");
    return 0;
  }
  if (auto value = registerValue(offset)) return *value;
  guestError("read of unknown register at offset " + hex(offset) + ", reads as 0");
  return 0;
}

// DR shows the oldest received character without taking it from the FIFO.
uint32_t Uart::peek(uint32_t offset) const {
  if (offset == DR)
    return rxFifo_.empty() ? 0 : uint32_t(rxFifo_.front()) | (rxOverrun_ ? DR_OE : 0);
  return registerValue(offset).value_or(0);
}

std::optional<uint32_t> Uart::registerValue(uint32_t offset) const {
  switch (offset) {
    case RSR: return rsr_;
    case FR: return flags();
    case ILPR: return ilpr_;
    case IBRD: return ibrd_;
    case FBRD: return fbrd_;
    case LCRH: return lcrh_;
    case CTL: return ctl_;
    case IFLS: return ifls_;
    case IM: return im_;
    case RIS: return rawStatus();
    case MIS: return rawStatus() & im_;
    case DMACTL: return dmactl_;
    case NINEBITADDR: return nineBitAddr_;
    case NINEBITAMASK: return nineBitAmask_;
    case PP: return kPeripheralProperties;
    case CC: return cc_;
    case PERIPH_ID4: case PERIPH_ID5: case PERIPH_ID6: case PERIPH_ID7:
    case PERIPH_ID0: case PERIPH_ID1: case PERIPH_ID2: case PERIPH_ID3:
    case PCELL_ID0: case PCELL_ID1: case PCELL_ID2: case PCELL_ID3:
      return kIdentification[(offset - PERIPH_ID4) / 4];
    default:
      return std::nullopt;
  }
}

void Uart::write(uint32_t offset, uint32_t value) {
  switch (offset) {
    case DR: writeData(value); break;
    case ECR: rsr_ = 0; break;
    case ILPR: ilpr_ = value & 0xFF; break;
    case IBRD: ibrd_ = value & 0xFFFF; break;
    case FBRD: fbrd_ = value & 0x3F; break;
    case LCRH: writeLineControl(value); break;
    case CTL: writeControl(value); break;
    case IFLS: writeFifoLevels(value); break;
    case IM: {
      uint32_t before = im_;
      im_ = value & kIntMask;
      reportUnmodelled(IM, before, im_);
      break;
    }
    case ICR: ris_ &= ~value; break;
    case DMACTL: {
      uint32_t before = dmactl_;
      dmactl_ = value & kDmactlMask;
      reportUnmodelled(DMACTL, before, dmactl_);
      break;
    }
    case NINEBITADDR: {
      uint32_t before = nineBitAddr_;
      nineBitAddr_ = value & kNineBitAddrMask;
      reportUnmodelled(NINEBITADDR, before, nineBitAddr_);
      break;
    }
    case NINEBITAMASK: nineBitAmask_ = value & 0xFF; break;
    case CC: writeClockConfig(value); break;
    case FR: case RIS: case MIS: case PP:
    case PERIPH_ID4: case PERIPH_ID5: case PERIPH_ID6: case PERIPH_ID7:
    case PERIPH_ID0: case PERIPH_ID1: case PERIPH_ID2: case PERIPH_ID3:
    case PCELL_ID0: case PCELL_ID1: case PCELL_ID2: case PCELL_ID3:
      guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset) +
                 ", ignored");
      break;
    default:
      guestError("write of " + hex(value) + " to unknown register at offset " + hex(offset) +
                 ", ignored");
      break;
  }
  updateIrq();
}

// --- Registers -------------------------------------------------------------

uint32_t Uart::readData() {
  if (rxFifo_.empty()) return 0;
  uint16_t entry = rxFifo_.front();
  rxFifo_.pop_front();
  // RSR holds the errors of the character just read; its OE stays until ECR.
  rsr_ = (rsr_ & RSR_OE) | ((entry >> 8) & (RSR_FE | RSR_PE | RSR_BE));
  uint32_t value = entry | (rxOverrun_ ? DR_OE : 0);
  if (rxFifo_.size() < rxTrigger()) ris_ &= ~INT_RX;
  if (rxFifo_.empty()) {
    ris_ &= ~INT_RT;
    scheduler_.cancel(timeoutEvent_);
    timeoutEvent_ = 0;
  }
  updateIrq();
  return value;
}

uint32_t Uart::flags() const {
  uint32_t fr = 0;
  if (shifter_.active || !txFifo_.empty()) fr |= FR_BUSY;
  if (rxFifo_.empty()) fr |= FR_RXFE;
  if (txFifo_.size() >= depth()) fr |= FR_TXFF;
  if (rxFifo_.size() >= depth()) fr |= FR_RXFF;
  if (txFifo_.empty()) fr |= FR_TXFE;
  return fr;
}

void Uart::writeData(uint32_t value) {
  if (txFifo_.size() >= depth()) {
    ++counters_.txDropped;  // the hardware drops it too; FR.TXFF said so
    return;
  }
  txFifo_.push_back(static_cast<uint8_t>(value & DR_DATA));
  if (onQueued) onQueued(static_cast<uint8_t>(value & DR_DATA));
  // FIFO-level mode: filling the FIFO above the trigger (the holding
  // register, with the FIFO off) ends the transmit source's request.
  if (!(ctl_ & CTL_EOT) && (!fifoEnabled() || txFifo_.size() > txTrigger())) ris_ &= ~INT_TX;
  startTransmitIfReady();
}

void Uart::writeLineControl(uint32_t value) {
  lcrh_ = value & kLcrhMask;
  latchedDivisor_ = 64 * uint64_t(ibrd_) + fbrd_;  // an LCRH write latches IBRD and FBRD
  checkDivisor();
  driveTx();
  startTransmitIfReady();
  if (onLineSetup) onLineSetup();
}

void Uart::writeControl(uint32_t value) {
  uint32_t before = ctl_;
  ctl_ = value & kCtlMask;
  reportUnmodelled(CTL, before, ctl_);
  checkDivisor();
  // Clearing UARTEN or TXE lets the character on the line finish;
  // startTransmitIfReady() then starts no other.
  startTransmitIfReady();
  if (onLineSetup) onLineSetup();
}

void Uart::writeFifoLevels(uint32_t value) {
  ifls_ = value & kIflsMask;
  uint32_t txSelect = (ifls_ & IFLS_TX_M) >> IFLS_TX_S;
  uint32_t rxSelect = (ifls_ & IFLS_RX_M) >> IFLS_RX_S;
  if (txSelect > kMaxTriggerSelect || rxSelect > kMaxTriggerSelect)
    guestError("IFLS " + hex(ifls_) + " selects a reserved trigger level; the model uses 7/8");
}

void Uart::writeClockConfig(uint32_t value) {
  cc_ = value & CC_CS_M;
  if (cc_ != CC_CS_SYSCLK && cc_ != CC_CS_PIOSC)
    guestError("CC.CS " + hex(cc_) + " is reserved; the model clocks the UART from the system clock");
  if (onLineSetup) onLineSetup();
}

void Uart::reportUnmodelled(uint32_t reg, uint32_t before, uint32_t after) {
  for (const NamedBit& b : kUnmodelled) {
    if (b.reg == reg && (after & b.bit) && !(before & b.bit))
      guestError(std::string(b.what) + " set: not modelled, stored only");
  }
}

void Uart::checkDivisor() {
  if (!(ctl_ & CTL_UARTEN) || divisorValid()) {
    stallReported_ = false;
    return;
  }
  if (stallReported_) return;
  stallReported_ = true;
  guestError("enabled with IBRD 0 (as the last LCRH write latched it): transmitter and receiver stall");
}

size_t Uart::depth() const { return fifoEnabled() ? kFifoDepth : 1; }

size_t Uart::txTrigger() const {
  uint32_t select = std::min((ifls_ & IFLS_TX_M) >> IFLS_TX_S, kMaxTriggerSelect);
  return kTriggerLevel[select];
}

size_t Uart::rxTrigger() const {
  if (!fifoEnabled()) return 1;  // the holding register: every character
  uint32_t select = std::min((ifls_ & IFLS_RX_M) >> IFLS_RX_S, kMaxTriggerSelect);
  return kTriggerLevel[select];
}

Uart::LineSetup Uart::lineSetup() const {
  const BitTiming t = currentTiming();
  return LineSetup{(ctl_ & CTL_UARTEN) && (ctl_ & CTL_RXE) && divisorValid(), t.divisor, t.clockDivider, t.hz, lcrh_};
}

Uart::BitTiming Uart::currentTiming() const {
  BitTiming timing;
  timing.divisor = latchedDivisor_;
  timing.clockDivider = (ctl_ & CTL_HSE) ? 8 : 16;
  timing.hz = cc_ == CC_CS_PIOSC ? kPioscHz : scheduler_.clock().hz();
  return timing;
}

// --- Transmitter -----------------------------------------------------------

bool Uart::sending() const {
  const bool canStart = (ctl_ & CTL_UARTEN) && (ctl_ & CTL_TXE) && !(lcrh_ & LCRH_BRK) && divisorValid();
  return shifter_.active || (!txFifo_.empty() && canStart);
}

void Uart::startTransmitIfReady() {
  if (shifter_.active || txFifo_.empty()) return;
  if (!(ctl_ & CTL_UARTEN) || !(ctl_ & CTL_TXE) || (lcrh_ & LCRH_BRK)) return;
  if (!divisorValid()) return;  // stalled; checkDivisor() reported it

  size_t before = txFifo_.size();
  uint8_t data = txFifo_.front();
  txFifo_.pop_front();
  // TXRIS with EOT clear: set when the transmit FIFO level passes through the
  // IFLS trigger (with FEN=0, when the holding register empties); cleared by
  // ICR.TXIC or by DR writes that fill the FIFO above the trigger again.
  if (!(ctl_ & CTL_EOT)) {
    size_t trigger = txTrigger();
    if (!fifoEnabled() || (before > trigger && before - 1 <= trigger)) ris_ |= INT_TX;
  }

  // Start bit low, data LSB first, optional parity, stop bits high.
  unsigned wlen = wordLength(lcrh_);
  uint32_t bits = data & ((1u << wlen) - 1);
  uint16_t levels = static_cast<uint16_t>(bits << 1);
  unsigned length = 1 + wlen;
  if (lcrh_ & LCRH_PEN) levels |= uint16_t(parityBit(bits, lcrh_)) << length++;
  unsigned stopBits = (lcrh_ & LCRH_STP2) ? 2 : 1;
  for (unsigned i = 0; i < stopBits; ++i) levels |= uint16_t(1) << length++;

  shifter_.active = true;
  shifter_.levels = levels;
  shifter_.length = length;
  shifter_.bit = 0;
  shifter_.start = scheduler_.now();
  shifter_.timing = currentTiming();
  driveTx();
  if (onTransmitStart) onTransmitStart(data, shifter_.start);
  // Every edge of the character is placed now, from its start; a bit at the
  // level of the one before moves nothing and needs no event. The edges
  // inside it only move the pin: quiet events, unless something besides
  // the pin multiplexer listens to the line.
  const bool quiet = tx_.listeners() <= 1;
  for (unsigned bit = 1; bit < length; ++bit) {
    if (((levels >> bit) & 1) == ((levels >> (bit - 1)) & 1)) continue;
    const Picos t = shifter_.timing.after(shifter_.start, 2 * bit);
    auto edge = [this, bit] { transmitBit(bit); };
    txBitEvents_[bit] = quiet ? scheduler_.atQuietly(t, edge) : scheduler_.at(t, edge);
  }
  txEvent_ = scheduler_.at(shifter_.timing.after(shifter_.start, 2 * length), [this] { transmitDone(); });
}

void Uart::transmitBit(unsigned bit) {
  txBitEvents_[bit] = 0;
  shifter_.bit = bit;
  driveTx();
}

void Uart::transmitDone() {
  txEvent_ = 0;
  shifter_.bit = shifter_.length;
  // The last stop bit has left the shift register.
  shifter_.active = false;
  ++counters_.transmitted;
  if (txFifo_.empty()) ris_ |= (ctl_ & CTL_EOT) ? INT_TX | INT_EOT : INT_EOT;
  driveTx();
  startTransmitIfReady();
  updateIrq();
}

void Uart::driveTx() {
  // BRK holds the line low once the character on the line has finished.
  bool level = shifter_.active ? ((shifter_.levels >> shifter_.bit) & 1) != 0
                               : !(lcrh_ & LCRH_BRK);
  tx_.drive(level);
}

// --- Receiver --------------------------------------------------------------

void Uart::rxEdge(bool level) {
  // A start bit begins on a falling edge, so after a break (or any low stop
  // bit) the line has to go high before the next character can begin.
  if (level || receiving_) return;
  if (!(ctl_ & CTL_UARTEN) || !(ctl_ & CTL_RXE) || !divisorValid()) return;

  receiving_ = true;
  incoming_ = Incoming{};
  incoming_.start = scheduler_.now();
  incoming_.timing = currentTiming();
  incoming_.lcrh = lcrh_;
  incoming_.length = 1 + wordLength(lcrh_) + ((lcrh_ & LCRH_PEN) ? 1 : 0) + 1;
  scheduler_.cancel(timeoutEvent_);  // a character has started arriving
  timeoutEvent_ = 0;
  rxEvent_ = scheduler_.at(incoming_.timing.after(incoming_.start, 1), [this] { sampleRx(); });
}

void Uart::sampleRx() {
  rxEvent_ = 0;
  bool level = rx_.level();
  if (incoming_.bit == 0 && level) {
    // High in the middle of the start bit: a glitch, not a character.
    receiving_ = false;
    armTimeout();
    updateIrq();
    return;
  }
  incoming_.levels |= uint16_t(level) << incoming_.bit;
  if (++incoming_.bit < incoming_.length) {
    rxEvent_ = scheduler_.at(incoming_.timing.after(incoming_.start, 2 * incoming_.bit + 1),
                             [this] { sampleRx(); });
    return;
  }
  receiveCharacter();
}

void Uart::receiveCharacter() {
  uint32_t lcrh = incoming_.lcrh;
  unsigned wlen = wordLength(lcrh);
  uint32_t data = (incoming_.levels >> 1) & ((1u << wlen) - 1);
  unsigned next = 1 + wlen;
  bool parity = false;
  if (lcrh & LCRH_PEN) parity = (incoming_.levels >> next++) & 1;
  bool stop = (incoming_.levels >> next) & 1;  // only the first stop bit is checked

  bool framing = !stop;
  bool brk = framing && data == 0 && !parity;  // the line held low for a whole frame
  bool parityError = !brk && (lcrh & LCRH_PEN) && parity != parityBit(data, lcrh);
  uint16_t entry = static_cast<uint16_t>(data | (framing ? DR_FE : 0) |
                                         (parityError ? DR_PE : 0) | (brk ? DR_BE : 0));
  if (framing) ris_ |= INT_FE;
  if (parityError) ris_ |= INT_PE;
  if (brk) ris_ |= INT_BE;
  if (brk) ++counters_.breaks;
  else if (framing) ++counters_.framingErrors;
  if (parityError) ++counters_.parityErrors;

  if (rxFifo_.size() >= depth()) {
    // The character is lost; what the FIFO holds is kept.
    rsr_ |= RSR_OE;
    ris_ |= INT_OE;
    rxOverrun_ = true;
    ++counters_.overruns;
  } else {
    rxFifo_.push_back(entry);
    if (onReceived) onReceived(entry);
    rxOverrun_ = false;
    ++counters_.received;
    if (rxFifo_.size() >= rxTrigger()) ris_ |= INT_RX;
  }

  lastReceived_ = scheduler_.now();
  lastReceivedTiming_ = incoming_.timing;
  armTimeout();
  receiving_ = false;
  updateIrq();
}

void Uart::armTimeout() {
  scheduler_.cancel(timeoutEvent_);
  timeoutEvent_ = 0;
  if (rxFifo_.empty()) return;
  // Caveat: always 32 bit periods, whatever HSE selects.
  Picos due = lastReceivedTiming_.after(lastReceived_, 2 * kTimeoutBits);
  timeoutEvent_ = scheduler_.at(due, [this] {
    timeoutEvent_ = 0;
    if (rxFifo_.empty()) return;
    ris_ |= INT_RT;
    updateIrq();
  });
}

void Uart::injectInterrupt(uint32_t risBits) {
  ris_ |= risBits & kIntMask;
  updateIrq();
}

// The receive timeout is seen only while IM.RTIM is set.
uint32_t Uart::rawStatus() const { return (im_ & INT_RT) ? ris_ : ris_ & ~INT_RT; }

Uart::DmaRequest Uart::dmaRequest(bool transmit) const {
  if (transmit) {
    if (!(dmactl_ & DMACTL_TXDMAE)) return {};
    const size_t burstBelow = fifoEnabled() ? txTrigger() : 1;
    return {txFifo_.size() < depth(), txFifo_.size() < burstBelow};
  }
  if (!(dmactl_ & DMACTL_RXDMAE)) return {};
  return {!rxFifo_.empty(), rxFifo_.size() >= rxTrigger()};
}

void Uart::dmaDone(bool transmit) {
  ris_ |= transmit ? INT_DMATX : INT_DMARX;
  updateIrq();
}

void Uart::updateIrq() {
  if (onDmaRequestChange && dmaLinesChanged(dmaLines_, {dmaRequest(true), dmaRequest(false)})) onDmaRequestChange();
  bool level = irq();
  if (level == irqLevel_) return;
  irqLevel_ = level;
  if (onIrqChange) onIrqChange(level);
}

}  // namespace tm4c

namespace tm4c {

std::vector<Peripheral::RegisterName> Uart::registerNames() const {
  return {{"DR", DR},     {"RSR", RSR},   {"ECR", ECR},   {"FR", FR},     {"ILPR", ILPR},     {"IBRD", IBRD},
          {"FBRD", FBRD}, {"LCRH", LCRH}, {"CTL", CTL},   {"IFLS", IFLS}, {"IM", IM},         {"RIS", RIS},
          {"MIS", MIS},   {"ICR", ICR},   {"DMACTL", DMACTL}, {"PP", PP}, {"CC", CC}};
}

}  // namespace tm4c
