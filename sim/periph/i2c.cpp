#include "i2c.h"

namespace tm4c {

using namespace i2c;

namespace {

constexpr uint32_t kMcrBits = MCR_LPBK | MCR_MFE | MCR_SFE | MCR_GFE;
constexpr uint32_t kMtprBits = MTPR_TPR_M | MTPR_HS | MTPR_PULSEL_M;
constexpr uint32_t kModelledInts = INT_MASTER | INT_NACK | INT_START | INT_STOP | INT_ARBLOST;
constexpr uint32_t kSlaveFirst = 0x800, kSlaveLast = 0x820;
constexpr uint32_t kFifoFirst = 0xF00, kFifoLast = 0xF08;

}  // namespace

I2c::I2c(const std::string& name, uint32_t base, SystemClock& clock, Scheduler& scheduler, GuestErrors& errors)
    : Peripheral(name, base, 0x1000, errors), clock_(clock), scheduler_(scheduler) {
  sclIn_.onChange([this](bool) { lineChanged(); });
  sdaIn_.onChange([this](bool) { lineChanged(); });
  reset();
}

void I2c::reset() {
  ++generation_;
  msa_ = mdr_ = mtpr_ = mimr_ = ris_ = mcr_ = mclkocnt_ = mblen_ = status_ = 0;
  mtpr_ = 1;  // TPR's reset value
  pc_ = PC_HS;
  phase_ = Phase::Idle;
  receiving_ = stopAsked_ = ackAsked_ = false;
  scl_.drive(true);
  driveSda(true, true);
  busBusy_ = false;
  updateIrq();
}

std::vector<Peripheral::RegisterName> I2c::registerNames() const {
  return {{"MSA", MSA},   {"MCS", MCS},         {"MDR", MDR},     {"MTPR", MTPR},   {"MIMR", MIMR},
          {"MRIS", MRIS}, {"MMIS", MMIS},       {"MICR", MICR},   {"MCR", MCR},     {"MCLKOCNT", MCLKOCNT},
          {"MBMON", MBMON}, {"MBLEN", MBLEN},   {"MBCNT", MBCNT}, {"PP", PP},       {"PC", PC}};
}

uint32_t I2c::mcs() const {
  uint32_t s = status_;
  if (phase_ == Phase::Running) s |= MCS_BUSY;
  if (phase_ == Phase::Idle) s |= MCS_IDLE;
  if (busBusy_) s |= MCS_BUSBSY;
  return s;
}

std::optional<uint32_t> I2c::registerValue(uint32_t offset) const {
  switch (offset) {
    case MSA: return msa_;
    case MCS: return mcs();
    case MDR: return mdr_;
    case MTPR: return mtpr_;
    case MIMR: return mimr_;
    case MRIS: return ris_;
    case MMIS: return ris_ & mimr_;
    case MICR: return 0;
    case MCR: return mcr_;
    case MCLKOCNT: return mclkocnt_;
    case MBMON: return (sclIn_.level() ? MBMON_SCL : 0) | (sdaIn_.level() ? MBMON_SDA : 0);
    case MBLEN: return mblen_;
    case MBCNT: return 0;
    case PP: return PP_HS;
    case PC: return pc_;
  }
  return std::nullopt;
}

uint32_t I2c::read(uint32_t offset) {
  if (auto value = registerValue(offset)) return *value;
  if (offset >= kSlaveFirst && offset <= kSlaveLast)
    guestError("read of slave register at offset " + hex(offset) + ": slave mode is not modelled, reads 0");
  else if (offset >= kFifoFirst && offset <= kFifoLast)
    guestError("read of FIFO register at offset " + hex(offset) + ": the FIFOs are not modelled, reads 0");
  else
    guestError("read of unmodelled register at offset " + hex(offset) + ", reads 0");
  return 0;
}

uint32_t I2c::peek(uint32_t offset) const { return registerValue(offset).value_or(0); }

void I2c::write(uint32_t offset, uint32_t value) {
  switch (offset) {
    case MSA: msa_ = value & 0xFF; return;
    case MCS: command(value); return;
    case MDR: mdr_ = value & 0xFF; return;
    case MTPR:
      mtpr_ = value & kMtprBits;
      if (mtpr_ & MTPR_HS) guestError("MTPR.HS: high-speed mode is not modelled; TPR times the bus as in fast mode");
      return;
    case MIMR:
      mimr_ = value & INT_ALL;
      if (mimr_ & ~kModelledInts)
        guestError("MIMR " + hex(value) + ": the clock time-out, uDMA and FIFO interrupts are not modelled; they never fire");
      updateIrq();
      return;
    case MICR:
      ris_ &= ~value;
      updateIrq();
      return;
    case MCR:
      mcr_ = value & kMcrBits;
      if (mcr_ & MCR_LPBK) guestError("MCR.LPBK: loopback to this module's slave is not modelled; the master uses the pins");
      if (mcr_ & MCR_SFE) guestError("MCR.SFE: slave mode is not modelled; the module never answers as a slave");
      return;
    case MCLKOCNT:
      mclkocnt_ = value & 0xFF;
      if (mclkocnt_) guestError("MCLKOCNT " + hex(value) + ": the clock low time-out is not modelled; CLKTO is never set");
      return;
    case MBLEN: mblen_ = value & 0xFF; return;
    case PC: pc_ = value & PC_HS; return;
    case MRIS:
    case MMIS:
    case MBMON:
    case MBCNT:
    case PP:
      guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset) + ", ignored");
      return;
  }
  if (offset >= kSlaveFirst && offset <= kSlaveLast)
    guestError("write of " + hex(value) + " to slave register at offset " + hex(offset) +
               ": slave mode is not modelled, ignored");
  else if (offset >= kFifoFirst && offset <= kFifoLast)
    guestError("write of " + hex(value) + " to FIFO register at offset " + hex(offset) +
               ": the FIFOs are not modelled, ignored");
  else
    guestError("write of " + hex(value) + " to unmodelled register at offset " + hex(offset) + ", ignored");
}

// MCS written: the master's next step on the bus.
void I2c::command(uint32_t value) {
  if (phase_ == Phase::Running) {
    guestError("MCS write of " + hex(value) + " while MCS.BUSY: the command in progress goes on, this one is ignored");
    return;
  }
  if (value & (MCS_HS | MCS_QCMD | MCS_BURST))
    guestError("MCS " + hex(value) + ": high-speed, quick command and burst are not modelled; a single byte is moved");
  if (!(mcr_ & MCR_MFE)) {
    guestError("MCS write of " + hex(value) + " with the master disabled (MCR.MFE clear): nothing happens on the bus");
    return;
  }
  const bool run = value & MCS_RUN, start = value & MCS_START, stop = value & MCS_STOP;
  tick_ = clock_.duration(2 * (1 + uint64_t(mtpr_ & MTPR_TPR_M)));
  if (!run) {
    if (stop && !start && phase_ == Phase::Holding) {
      status_ = 0;
      phase_ = Phase::Running;
      beginStop();
    } else if (stop && !start) {
      guestError("MCS STOP with no transfer holding the bus: nothing to stop, ignored");
    } else {
      guestError("MCS " + hex(value) + " without RUN: no transfer starts; give RUN with START");
    }
    return;
  }
  if (!start && phase_ == Phase::Idle) {
    guestError("MCS RUN without START with no transfer holding the bus: no address was sent; give START");
    return;
  }
  status_ = 0;
  ackAsked_ = value & MCS_ACK;
  stopAsked_ = stop;
  if (!start) {
    phase_ = Phase::Running;
    beginByte(receiving_ ? ByteKind::Receive : ByteKind::Send, static_cast<uint8_t>(mdr_));
    return;
  }
  receiving_ = msa_ & MSA_RS;
  const uint8_t address = static_cast<uint8_t>(msa_);
  if (phase_ == Phase::Holding) {
    phase_ = Phase::Running;
    // Repeated START: SDA let go in the low phase, then a START at the
    // end of a high phase.
    afterTicks(kSdaChange, [this] { driveSda(true, true); });
    afterTicks(SCL_LP, [this] { scl_.drive(true); });
    afterTicks(SCL_LP + SCL_HP, [this] { driveSda(false, true); });
    afterTicks(SCL_LP + 2 * SCL_HP, [this, address] {
      scl_.drive(false);
      beginByte(ByteKind::Address, address);
    });
    return;
  }
  phase_ = Phase::Running;
  if (busBusy_) {
    loseArbitration();  // another drive holds the bus
    return;
  }
  driveSda(false, true);
  afterTicks(SCL_HP, [this, address] {
    scl_.drive(false);
    beginByte(ByteKind::Address, address);
  });
}

void I2c::afterTicks(unsigned n, std::function<void()> action) {
  scheduler_.after(n * tick_, [this, generation = generation_, action = std::move(action)] {
    if (generation == generation_) action();
  });
}

// A byte begins as SCL falls: eight bits and the acknowledge bit.
void I2c::beginByte(ByteKind kind, uint8_t value) {
  kind_ = kind;
  shifting_ = value;
  sampled_ = 0;
  answer_ = 0xFF;
  afterTicks(kSdaChange, [this] { bitChange(0); });
}

void I2c::bitChange(unsigned bit) {
  if (bit < 8) {
    const unsigned shift = 7 - bit;
    if (kind_ == ByteKind::Receive) {
      if (bit == 0)
        for (I2cDevice* d : devices_) answer_ &= d->read();
      driveSda(true, (answer_ >> shift) & 1);
    } else {
      driveSda((shifting_ >> shift) & 1, true);
    }
  } else if (kind_ == ByteKind::Receive) {
    driveSda(!ackAsked_, true);
  } else {
    // Each device judges the byte as it came off the bus.
    bool ack = false;
    for (I2cDevice* d : devices_) ack = (kind_ == ByteKind::Address ? d->address(sampled_) : d->write(sampled_)) || ack;
    driveSda(true, !ack);
  }
  afterTicks(SCL_LP - kSdaChange, [this, bit] { bitRise(bit); });
}

void I2c::bitRise(unsigned bit) {
  scl_.drive(true);
  const bool level = sdaIn_.level();
  if (bit < 8) {
    sampled_ = static_cast<uint8_t>(sampled_ << 1 | level);
    const bool sentOne = kind_ != ByteKind::Receive && ((shifting_ >> (7 - bit)) & 1);
    if (sentOne && !level) {
      loseArbitration();
      return;
    }
  } else {
    acked_ = !level;
  }
  afterTicks(SCL_HP, [this, bit] { bitFall(bit); });
}

void I2c::bitFall(unsigned bit) {
  scl_.drive(false);
  if (bit < 8) afterTicks(kSdaChange, [this, bit] { bitChange(bit + 1); });
  else byteDone();
}

void I2c::byteDone() {
  switch (kind_) {
    case ByteKind::Address:
      if (acked_) {
        beginByte(receiving_ ? ByteKind::Receive : ByteKind::Send, static_cast<uint8_t>(mdr_));
        return;
      }
      status_ |= MCS_ERROR | MCS_ADRACK;
      ris_ |= INT_NACK;
      break;
    case ByteKind::Send:
      if (!acked_) {
        status_ |= MCS_ERROR | MCS_DATACK;
        ris_ |= INT_NACK;
      }
      break;
    case ByteKind::Receive: mdr_ = sampled_; break;
  }
  if (stopAsked_) {
    beginStop();
    return;
  }
  // The master holds SCL low and lets SDA go until the next command.
  phase_ = Phase::Holding;
  afterTicks(kSdaChange, [this] { driveSda(true, true); });
  endCommand();
}

// From SCL low: SDA low, SCL up, then SDA up while SCL is high.
void I2c::beginStop() {
  afterTicks(kSdaChange, [this] { driveSda(false, true); });
  afterTicks(SCL_LP, [this] { scl_.drive(true); });
  afterTicks(SCL_LP + SCL_HP, [this] {
    driveSda(true, true);
    phase_ = Phase::Idle;
    endCommand();
  });
}

// The bit lost was a 1 the master let go, read as SCL rose: it stops
// there, with both lines let go, and leaves the bus to the other drive.
void I2c::loseArbitration() {
  status_ |= MCS_ERROR | MCS_ARBLST;
  ris_ |= INT_ARBLOST;
  phase_ = Phase::Idle;
  endCommand();
}

void I2c::endCommand() {
  ris_ |= INT_MASTER;
  updateIrq();
}

// The new drives on SDA, lows first, so a line passed from one side to the
// other does not rise between them.
void I2c::driveSda(bool master, bool device) {
  if (!master) sda_.drive(false);
  if (!device) deviceSda_.drive(false);
  if (master) sda_.drive(true);
  if (device) deviceSda_.drive(true);
}

// START and STOP as the pins show them: SDA changing while SCL is high.
void I2c::lineChanged() {
  const bool scl = sclIn_.level(), sda = sdaIn_.level();
  if (scl && lastSclIn_ && sda != lastSdaIn_) {
    busBusy_ = !sda;
    ris_ |= sda ? INT_STOP : INT_START;
    for (I2cDevice* d : devices_) sda ? d->stop() : d->start();
    updateIrq();
  }
  lastSclIn_ = scl;
  lastSdaIn_ = sda;
}

void I2c::updateIrq() {
  const bool level = (ris_ & mimr_) != 0;
  if (level == irq_) return;
  irq_ = level;
  if (onIrqChange) onIrqChange(level);
}

}  // namespace tm4c
