#include "ssi.h"

namespace tm4c {

using namespace ssi;

namespace {

constexpr uint32_t kCpsrMask = 0xFE;  // CPSDVSR: even, 2-254
constexpr uint32_t kScrMask = 0xFF;
constexpr size_t kHalfFifo = kFifoDepth / 2;
constexpr uint32_t kCr0Bits = 0xFFFF, kCr1Bits = 0xD7;
constexpr uint32_t kIntBits = INT_ROR | INT_RT | INT_RX | INT_TX | INT_DMARX | INT_DMATX;
constexpr uint32_t kIcrBits = INT_ROR | INT_RT | INT_DMARX | INT_DMATX;
constexpr uint32_t kDmactlBits = DMACTL_RXDMAE | DMACTL_TXDMAE;

}  // namespace

Ssi::Ssi(const std::string& name, uint32_t base, SystemClock& clock, Scheduler& scheduler, GuestErrors& errors)
    : Peripheral(name, base, 0x1000, errors), clock_(clock), scheduler_(scheduler) {
  reset();
}

void Ssi::reset() {
  scheduler_.cancel(event_);
  event_ = 0;
  for (Scheduler::Id id : edges_) scheduler_.cancel(id);
  edges_.clear();
  cr0_ = cr1_ = cpsr_ = im_ = dmactl_ = cc_ = latched_ = 0;
  dmaLines_ = 0;
  txFifo_.clear();
  rxFifo_.clear();
  active_ = false;
  clk_.drive(false);
  fss_.drive(true);
  dat0_.drive(false);
  deviceOut_.drive(true);
  updateIrq();
}

uint32_t Ssi::sr() const {
  uint32_t s = 0;
  if (txFifo_.empty()) s |= SR_TFE;
  if (txFifo_.size() < kFifoDepth) s |= SR_TNF;
  if (!rxFifo_.empty()) s |= SR_RNE;
  if (rxFifo_.size() == kFifoDepth) s |= SR_RFF;
  if (active_ || !txFifo_.empty()) s |= SR_BSY;
  return s;
}

uint32_t Ssi::ris() const {
  uint32_t r = latched_;
  if (rxFifo_.size() >= kHalfFifo) r |= INT_RX;
  const bool txDue = (cr1_ & CR1_EOT) ? txFifo_.empty() && !active_ : txFifo_.size() <= kHalfFifo;
  if (txDue) r |= INT_TX;
  return r;
}

std::optional<uint32_t> Ssi::registerValue(uint32_t offset) const {
  switch (offset) {
    case CR0: return cr0_;
    case CR1: return cr1_;
    case SR: return sr();
    case CPSR: return cpsr_;
    case IM: return im_;
    case RIS: return ris();
    case MIS: return ris() & im_;
    case ICR: return 0;
    case DMACTL: return dmactl_;
    case CC: return cc_;
  }
  return std::nullopt;
}

uint32_t Ssi::read(uint32_t offset) {
  if (offset == DR) {
    if (rxFifo_.empty()) return 0;
    const uint16_t word = rxFifo_.front();
    rxFifo_.pop_front();
    updateIrq();
    return word;
  }
  if (auto value = registerValue(offset)) return *value;
  guestError("read of unmodelled register at offset " + hex(offset) + ", reads 0");
  return 0;
}

uint32_t Ssi::peek(uint32_t offset) const {
  if (offset == DR) return rxFifo_.empty() ? 0 : rxFifo_.front();
  return registerValue(offset).value_or(0);
}

void Ssi::write(uint32_t offset, uint32_t value) {
  switch (offset) {
    case CR0:
      cr0_ = value & kCr0Bits;
      checkConfiguration();
      if (!active_) fss_.drive(!ti());  // the frame signal's idle level in this format
      return;
    case CR1:
      cr1_ = value & kCr1Bits;
      checkConfiguration();
      startFrameIfReady();
      updateIrq();
      return;
    case DR:
      if (txFifo_.size() == kFifoDepth) {
        guestError("DR write of " + hex(value) + " with the transmit FIFO full (SR.TNF clear): lost, as on the chip");
        return;
      }
      txFifo_.push_back(static_cast<uint16_t>(value & ((1u << bits()) - 1)));
      startFrameIfReady();
      updateIrq();
      return;
    case CPSR: cpsr_ = value & kCpsrMask; return;
    case IM:
      im_ = value & kIntBits;
      if (im_ & INT_RT) guestError("IM.RTIM: the receive time-out is not modelled; it never fires");
      updateIrq();
      return;
    case ICR:
      latched_ &= ~(value & kIcrBits);
      updateIrq();
      return;
    case DMACTL:
      dmactl_ = value & kDmactlBits;
      updateIrq();
      return;
    case CC:
      cc_ = value;
      if (value) guestError("CC " + hex(value) + ": only the system clock is modelled as the bit clock's source");
      return;
    case SR:
    case RIS:
    case MIS:
      guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset) + ", ignored");
      return;
  }
  guestError("write of " + hex(value) + " to unmodelled register at offset " + hex(offset) + ", ignored");
}

void Ssi::checkConfiguration() {
  if ((cr0_ & CR0_FRF_M) > CR0_FRF_TI)
    guestError("CR0.FRF " + std::to_string((cr0_ & CR0_FRF_M) >> 4) +
               ": only the Freescale SPI and TI frame formats are modelled; frames go out as Freescale SPI");
  if ((cr0_ & CR0_DSS_M) < 3) guestError("CR0.DSS " + std::to_string(cr0_ & CR0_DSS_M) + ": reserved; give 3-15");
  if (cr1_ & CR1_MS) guestError("CR1.MS: slave mode is not modelled; the module runs as master");
  if (cr1_ & CR1_MODE_M) guestError("CR1.MODE: bi- and quad-SSI are not modelled; legacy SSI used");
}

void Ssi::startFrameIfReady() {
  if ((cr1_ & CR1_SSE) && !active_ && !txFifo_.empty()) beginFrame();
}

void Ssi::beginFrame() {
  if (ti()) {
    beginTiFrame(false);
    return;
  }
  takeFrame();
  clk_.drive(spo());
  fss_.drive(false);
  if (!sph()) shiftOut(0);
  // Every edge is known now: the edges change only pins (quiet events); the
  // last one ends the frame where the processor can see it, so the end is
  // in the board's view of what comes next from the start.
  edges_.clear();
  const unsigned last = 2 * bits() - 1;
  for (unsigned k = 0; k <= last; ++k) {
    const Picos at = frameStart_ + (k + 1) * halfBit_;
    auto action = [this, k] { edge(k); };
    edges_.push_back(k == last ? scheduler_.at(at, action) : scheduler_.atQuietly(at, action));
  }
  updateIrq();
}

// The frame's timing and data, from the transmit FIFO and the device.
void Ssi::takeFrame() {
  if (cpsr_ < 2) guestError("CPSR " + std::to_string(cpsr_) + ": the prescaler must be even, 2-254; 2 used");
  const uint64_t bitCycles = uint64_t(cpsr_ < 2 ? 2 : cpsr_) * (1 + ((cr0_ >> CR0_SCR_SHIFT) & kScrMask));
  halfBit_ = clock_.duration(bitCycles / 2);
  active_ = true;
  frameStart_ = scheduler_.now();
  sending_ = txFifo_.front();
  txFifo_.pop_front();
  const uint16_t mask = static_cast<uint16_t>((1u << bits()) - 1);
  answer_ = deviceAnswer ? static_cast<uint16_t>(deviceAnswer(bits()) & mask) : mask;
  received_ = 0;
}

// Bit period p of a TI frame is [start + p x bit, start + (p + 1) x bit):
// period 0 the sync, periods 1 to DSS + 1 the bits, MSB first.
void Ssi::beginTiFrame(bool announced) {
  takeFrame();
  nextAnnounced_ = false;
  edges_.clear();
  const Picos bit = 2 * halfBit_;
  if (announced) {
    frameStart_ -= bit;  // the sync period has passed
    tiBit(1, true);
  } else {
    clk_.drive(true);
    fss_.drive(true);
  }
  for (unsigned p = announced ? 1 : 0; p <= bits(); ++p) {
    if (p > 0 && !(announced && p == 1))
      edges_.push_back(scheduler_.atQuietly(frameStart_ + p * bit, [this, p] { tiBit(p, true); }));
    edges_.push_back(scheduler_.atQuietly(frameStart_ + p * bit + halfBit_, [this, p] { tiBit(p, false); }));
  }
  edges_.push_back(scheduler_.at(frameStart_ + (bits() + 1) * bit, [this] { endFrame(); }));
  updateIrq();
}

void Ssi::tiBit(unsigned period, bool rising) {
  clk_.drive(rising);
  if (period == 0) return;
  if (!rising) {
    sample(period - 1);
    return;
  }
  shiftOut(period - 1);
  // The sync of the next frame, if there is one, is this LSB's period.
  const bool last = period == bits();
  nextAnnounced_ = last && (cr1_ & CR1_SSE) && !txFifo_.empty();
  fss_.drive(nextAnnounced_);
}

void Ssi::shiftOut(unsigned bit) {
  const unsigned shift = bits() - 1 - bit;
  dat0_.drive((sending_ >> shift) & 1);
  deviceOut_.drive((answer_ >> shift) & 1);
}

void Ssi::sample(unsigned bit) {
  const bool level = (cr1_ & CR1_LBM) ? dat0_.level() : dat1_.level();
  received_ |= static_cast<uint16_t>(level) << (bits() - 1 - bit);
}

// Edge k of the frame: the first (k even) or second edge of bit k / 2.
void Ssi::edge(unsigned k) {
  const unsigned bit = k / 2, last = 2 * bits() - 1;
  const bool first = k % 2 == 0;
  clk_.drive(first ? !spo() : spo());
  if (first == !sph()) sample(bit);
  else if (first) shiftOut(bit);
  else if (bit + 1 < bits()) shiftOut(bit + 1);
  if (k == last) endFrame();
}

void Ssi::endFrame() {
  edges_.clear();
  if (rxFifo_.size() == kFifoDepth) latched_ |= INT_ROR;
  else rxFifo_.push_back(received_);
  if (onFrame) onFrame(frameStart_, sending_, received_, bits());
  if (ti()) {
    if (nextAnnounced_) {
      beginTiFrame(true);
      return;
    }
    active_ = false;
    updateIrq();
    startFrameIfReady();  // data written after the LSB began starts with a sync period
    return;
  }
  if (!txFifo_.empty() && (cr1_ & CR1_SSE)) {
    if (sph()) {
      beginFrame();  // SSInFss stays low between frames
      return;
    }
    fss_.drive(true);  // pulsed high for a bit period between frames
    event_ = scheduler_.after(2 * halfBit_, [this] {
      active_ = false;
      startFrameIfReady();
      updateIrq();
    });
    updateIrq();
    return;
  }
  fss_.drive(true);
  active_ = false;
  updateIrq();
}

Ssi::DmaRequest Ssi::dmaRequest(bool transmit) const {
  if (transmit) {
    if (!(dmactl_ & DMACTL_TXDMAE)) return {};
    return {txFifo_.size() < kFifoDepth, txFifo_.size() <= kHalfFifo};
  }
  if (!(dmactl_ & DMACTL_RXDMAE)) return {};
  return {!rxFifo_.empty(), rxFifo_.size() >= kHalfFifo};
}

void Ssi::dmaDone(bool transmit) {
  latched_ |= transmit ? INT_DMATX : INT_DMARX;
  updateIrq();
}

void Ssi::updateIrq() {
  if (onDmaRequestChange && dmaLinesChanged(dmaLines_, {dmaRequest(true), dmaRequest(false)})) onDmaRequestChange();
  const bool level = (ris() & im_) != 0;
  if (level == irq_) return;
  irq_ = level;
  if (onIrqChange) onIrqChange(level);
}

std::vector<Peripheral::RegisterName> Ssi::registerNames() const {
  using namespace ssi;
  return {{"CR0", CR0}, {"CR1", CR1}, {"DR", DR},   {"SR", SR},   {"CPSR", CPSR},     {"IM", IM},
          {"RIS", RIS}, {"MIS", MIS}, {"ICR", ICR}, {"CC", CC},   {"DMACTL", DMACTL}};
}

}  // namespace tm4c
