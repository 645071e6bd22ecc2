#include "periph/adc.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tm4c {

using namespace adc;

namespace {

constexpr uint32_t kSspriReset = 0x3210;
constexpr uint32_t kSspriBits = 0x3333;
constexpr uint32_t kPcReset = 0x7;  // 1 Msps
constexpr uint64_t kMaxAdcClockHz = 32'000'000;
constexpr int kCodes = 4096;
constexpr int kMaxCode = kCodes - 1;

// PP: 1 Msps, 20 channels, 8 digital comparators, SAR, 12-bit, temperature
// sensor, sample-and-hold time programmable.
constexpr uint32_t kPp = 0x7 | (20u << 4) | (8u << 10) | (12u << 18) | (1u << 23) | (1u << 24);

// SSTSH: the sample-and-hold time's code and its ADC clocks.
struct HoldTime {
  uint32_t code;
  uint32_t clocks;
};
constexpr HoldTime kHoldTimes[] = {{0x0, 4}, {0x2, 8}, {0x4, 16}, {0x6, 32}, {0x8, 64}, {0xA, 128}, {0xC, 256}};

// PC.SR: the sample rates the converter may be held to.
struct SampleRate {
  uint32_t code;
  uint64_t perSecond;
};
constexpr SampleRate kSampleRates[] = {{0x1, 125'000}, {0x3, 250'000}, {0x5, 500'000}, {0x7, 1'000'000}};

Picos clocks(uint64_t n, uint64_t hz) { return n * kPicosPerS / hz; }

// The comparator whose DCCTLn (first DCCTL0) or DCCMPn (DCCMP0) is at `offset`.
std::optional<unsigned> comparatorAt(uint32_t offset, uint32_t first) {
  if (offset < first || offset >= first + Adc::kComparators * DCCTL_STRIDE || offset % DCCTL_STRIDE) return std::nullopt;
  return (offset - first) / DCCTL_STRIDE;
}

int clampCode(double code) { return std::clamp(static_cast<int>(std::floor(code)), 0, kMaxCode); }

}  // namespace

Adc::Adc(std::string name, uint32_t base, Scheduler& scheduler, const AnalogInputs& inputs, ClockSource clockHz,
         GuestErrors& errors)
    : Peripheral(std::move(name), base, kSize, errors),
      scheduler_(scheduler),
      inputs_(inputs),
      clockHz_(std::move(clockHz)) {
  Adc::reset();
}

Adc::~Adc() { scheduler_.cancel(event_); }

void Adc::reset() {
  scheduler_.cancel(std::exchange(event_, 0));
  actss_ = ris_ = im_ = ostat_ = emux_ = ustat_ = tssel_ = spc_ = sac_ = ctl_ = cc_ = 0;
  sspri_ = kSspriReset;
  pc_ = kPcReset;
  seq_ = {};
  comparators_ = {};
  dcisc_ = 0;
  active_.reset();
  step_ = conversionsLeft_ = 0;
  sum_ = 0;
  reportedPins_ = 0;
  updateIrq();
}

// --- Sequencing -------------------------------------------------------------

// Sequencers triggered together are pending together: the converter then
// takes the one of the highest priority.
void Adc::request(unsigned n) {
  if (enabled(n)) seq_[n].pending = true;
}

void Adc::trigger(Trigger source) {
  for (unsigned n = 0; n < kSequencers; ++n)
    if (emux(n) == static_cast<uint32_t>(source)) request(n);
  startNext();
}

// The pending sequencer of the highest priority (lowest SSPRI) goes next.
void Adc::startNext() {
  if (active_) return;
  std::optional<unsigned> next;
  for (unsigned n = 0; n < kSequencers; ++n)
    if (seq_[n].pending && enabled(n) && (!next || priority(n) < priority(*next))) next = n;
  if (!next) return;
  seq_[*next].pending = false;
  active_ = next;
  step_ = 0;
  conversionsLeft_ = 1u << (sac_ & SAC_AVG_M);
  sum_ = 0;
  startConversion();
}

// One conversion: the input is sampled at the end of the sample-and-hold
// time, the result is ready 12 ADC clocks later (or when the sample rate
// allows, if that is later).
void Adc::startConversion() {
  const uint64_t hz = clockHz_(cc_);
  if (hz == 0) {
    guestError("conversion started while the ADC clock CC selects is not running; nothing converts");
    stop();
    return;
  }
  if (hz > kMaxAdcClockHz)
    guestError("ADC clock " + std::to_string(hz / 1'000'000) +
               " MHz is above the converter's 32 MHz; set CC.CLKDIV (or CC.CS to PIOSC)");
  const Sequencer& s = seq_[*active_];
  const uint32_t code = (s.tsh >> (4 * step_)) & 0xF;
  const HoldTime* hold = std::find_if(std::begin(kHoldTimes), std::end(kHoldTimes),
                                      [code](const HoldTime& h) { return h.code == code; });
  if (hold == std::end(kHoldTimes)) {
    guestError("SSTSH" + std::to_string(*active_) + " code " + hex(code) + " is reserved; 4 clocks used");
    hold = kHoldTimes;
  }
  const SampleRate* rate = std::find_if(std::begin(kSampleRates), std::end(kSampleRates),
                                        [this](const SampleRate& r) { return r.code == (pc_ & PC_SR_M); });
  const Picos held = clocks(hold->clocks, hz);
  Picos whole = clocks(hold->clocks + kConversionClocks, hz);
  if (rate != std::end(kSampleRates)) whole = std::max(whole, kPicosPerS / rate->perSecond);
  event_ = scheduler_.after(held, [this, rest = whole - held] {
    sum_ += sample(*active_, step_);
    event_ = scheduler_.after(rest, [this] { convert(); });
  });
}

void Adc::convert() {
  event_ = 0;
  if (--conversionsLeft_ > 0) {
    startConversion();
    return;
  }
  endStep();
}

void Adc::endStep() {
  const unsigned n = *active_;
  Sequencer& s = seq_[n];
  const uint16_t result = static_cast<uint16_t>(sum_ >> (sac_ & SAC_AVG_M));
  if ((s.op >> (4 * step_)) & 1) {
    const unsigned k = (s.dc >> (4 * step_)) & 0xF;
    if (k >= kComparators) {
      guestError("SSDC" + std::to_string(n) + " step " + std::to_string(step_) + " selects comparator " +
                 std::to_string(k) + "; there are " + std::to_string(kComparators) + ": the result is dropped");
    } else if (comparators_[k].compare(result) && (comparators_[k].ctl & DCCTL_CIE)) {
      dcisc_ |= 1u << k;
    }
  } else if (s.count == kSteps[n]) {
    ostat_ |= 1u << n;
  } else {
    s.fifo[s.head] = result;
    s.head = (s.head + 1) % kSteps[n];
    ++s.count;
  }
  const uint32_t control = (s.ctl >> (4 * step_)) & 0xF;
  if (control & SSCTL_IE) {
    ris_ |= 1u << n;
    s.burst = true;
  }
  bool last = control & SSCTL_END;
  if (!last && step_ + 1 == kSteps[n]) {
    guestError("sequencer " + std::to_string(n) + " has no END bit in SSCTL" + std::to_string(n) +
               "; the sequence ended at its last step");
    last = true;
  }
  if (last) {
    active_.reset();
    if (emux(n) == EM_ALWAYS) s.pending = true;
    startNext();
  } else {
    ++step_;
    conversionsLeft_ = 1u << (sac_ & SAC_AVG_M);
    sum_ = 0;
    startConversion();
  }
  updateIrq();
}

void Adc::stop() {
  scheduler_.cancel(std::exchange(event_, 0));
  active_.reset();
}

uint16_t Adc::sample(unsigned n, unsigned step) {
  const Sequencer& s = seq_[n];
  const uint32_t control = (s.ctl >> (4 * step)) & 0xF;
  const unsigned channel = ((s.mux >> (4 * step)) & 0xF) | (((s.emux >> (4 * step)) & 1) << 4);
  const double vref = (ctl_ & CTL_VREF_M) == CTL_VREF_EXTERNAL ? inputs_.vrefA() : AnalogInputs::kVdda;
  auto input = [&](unsigned ain) {
    if (ain >= AnalogInputs::kChannels) {
      guestError("sequencer " + std::to_string(n) + " step " + std::to_string(step) + " selects AIN" +
                 std::to_string(ain) + ", which the chip does not have; it reads 0 V");
      return 0.0;
    }
    if (pinIsAnalog && !pinIsAnalog(ain) && !(reportedPins_ & (1u << ain))) {
      reportedPins_ |= 1u << ain;
      guestError("AIN" + std::to_string(ain) + " (" + AnalogInputs::pinName(ain) +
                 ") sampled while its pin is not in analog mode; set the pin's GPIO AFSEL and AMSEL, clear DEN");
    }
    return inputs_.volts(ain);
  };
  if (control & SSCTL_TS) {
    if (control & SSCTL_D) guestError("SSCTL" + std::to_string(n) + " sets TS and D together; the sensor is read");
    return static_cast<uint16_t>(clampCode(inputs_.sensorVolts() * kCodes / vref));
  }
  if (control & SSCTL_D) {
    const double difference = input(2 * channel) - input(2 * channel + 1);
    return static_cast<uint16_t>(clampCode(kCodes / 2 + difference * (kCodes / 2) / vref));
  }
  return static_cast<uint16_t>(clampCode(input(channel) * kCodes / vref));
}

// --- Registers --------------------------------------------------------------

std::optional<uint32_t> Adc::sequencerValue(unsigned n, uint32_t reg) const {
  const Sequencer& s = seq_[n];
  switch (reg) {
    case SSMUX: return s.mux;
    case SSCTL: return s.ctl;
    case SSFIFO: return s.count ? s.fifo[s.tail] : 0;
    case SSFSTAT:
      return (s.tail << SSFSTAT_TPTR_S) | (s.head << SSFSTAT_HPTR_S) | (s.count == 0 ? SSFSTAT_EMPTY : 0) |
             (s.count == kSteps[n] ? SSFSTAT_FULL : 0);
    case SSOP: return s.op;
    case SSDC: return s.dc;
    case SSEMUX: return s.emux;
    case SSTSH: return s.tsh;
    default: return std::nullopt;
  }
}

std::optional<uint32_t> Adc::registerValue(uint32_t offset) const {
  if (offset >= SS_BASE && offset < SS_BASE + kSequencers * SS_STRIDE)
    return sequencerValue((offset - SS_BASE) / SS_STRIDE, (offset - SS_BASE) % SS_STRIDE);
  switch (offset) {
    case ACTSS: return actss_ | (active_ ? ACTSS_BUSY : 0);
    case RIS: return ris_ | (dcisc_ ? RIS_INRDC : 0);
    case IM: return im_;
    case ISC: return (ris_ & im_) | (dcisc_ ? im_ & IM_DCONSS_M : 0);
    case OSTAT: return ostat_;
    case EMUX: return emux_;
    case USTAT: return ustat_;
    case TSSEL: return tssel_;
    case SSPRI: return sspri_;
    case SPC: return spc_;
    case PSSI: return 0;
    case SAC: return sac_;
    case DCISC: return dcisc_;
    case DCRIC: return 0;
    case CTL: return ctl_;
    case PP: return kPp;
    case PC: return pc_;
    case CC: return cc_;
    default: break;
  }
  if (auto k = comparatorAt(offset, DCCTL0)) return comparators_[*k].ctl;
  if (auto k = comparatorAt(offset, DCCMP0)) return comparators_[*k].cmp;
  return std::nullopt;
}

uint32_t Adc::read(uint32_t offset) {
  if (offset >= SS_BASE && offset < SS_BASE + kSequencers * SS_STRIDE &&
      (offset - SS_BASE) % SS_STRIDE == SSFIFO)
  {
    const uint32_t value = popFifo((offset - SS_BASE) / SS_STRIDE);
    updateIrq();
    return value;
  }
  if (auto value = registerValue(offset)) return *value;
  guestError("read of unknown register at offset " + hex(offset));
  return 0;
}

uint32_t Adc::popFifo(unsigned n) {
  Sequencer& s = seq_[n];
  if (s.count == 0) {
    ustat_ |= 1u << n;
    return 0;
  }
  const uint32_t value = s.fifo[s.tail];
  s.tail = (s.tail + 1) % kSteps[n];
  if (--s.count == 0) s.burst = false;
  return value;
}

uint32_t Adc::peek(uint32_t offset) const { return registerValue(offset).value_or(0); }

bool Adc::readIsPure(uint32_t offset) const {
  if (offset >= SS_BASE && offset < SS_BASE + kSequencers * SS_STRIDE)
    return (offset - SS_BASE) % SS_STRIDE != SSFIFO;
  return registerValue(offset).has_value();
}

void Adc::write(uint32_t offset, uint32_t value) {
  if (offset >= SS_BASE && offset < SS_BASE + kSequencers * SS_STRIDE) {
    writeSequencer((offset - SS_BASE) / SS_STRIDE, (offset - SS_BASE) % SS_STRIDE, value);
    return;
  }
  switch (offset) {
    case ACTSS: {
      actss_ = value & (ACTSS_ASEN_M | ACTSS_ADEN_M);
      if (active_ && !enabled(*active_)) stop();
      for (unsigned n = 0; n < kSequencers; ++n) {
        if (!enabled(n)) seq_[n].pending = false;
        else if (emux(n) == EM_ALWAYS) seq_[n].pending = true;
      }
      startNext();
      break;
    }
    case IM: im_ = value & (INT_SS_M | INT_DMA_M | IM_DCONSS_M); break;
    case ISC: ris_ &= ~(value & (INT_SS_M | INT_DMA_M)); break;
    case OSTAT: ostat_ &= ~(value & INT_SS_M); break;
    case USTAT: ustat_ &= ~(value & INT_SS_M); break;
    case EMUX:
      emux_ = value & 0xFFFF;
      for (unsigned n = 0; n < kSequencers; ++n) {
        const uint32_t em = emux(n);
        if (em != EM_PROCESSOR && em != EM_GPIO && em != EM_TIMER && em != EM_ALWAYS)
          guestError("EMUX selects trigger " + hex(em) + " for sequencer " + std::to_string(n) +
                     " (a comparator or PWM trigger), which is not modelled: it never fires");
        if (em == EM_ALWAYS) request(n);
      }
      startNext();
      break;
    case TSSEL: tssel_ = value; break;
    case SSPRI: sspri_ = value & kSspriBits; break;
    case SPC:
      spc_ = value;
      if (value) guestError("SPC: sample phase control is not modelled; samples are taken without delay");
      break;
    case PSSI:
      if (value & (PSSI_GSYNC | PSSI_SYNCWAIT))
        guestError("PSSI.GSYNC/SYNCWAIT: synchronised sampling across modules is not modelled");
      for (unsigned n = 0; n < kSequencers; ++n) {
        if (!(value & (1u << n))) continue;
        if (!enabled(n))
          guestError("PSSI.SS" + std::to_string(n) + " with sequencer " + std::to_string(n) +
                     " disabled (ACTSS.ASEN" + std::to_string(n) + " clear): nothing is sampled");
        request(n);
      }
      startNext();
      break;
    case SAC: sac_ = value & SAC_AVG_M; break;
    case DCISC: dcisc_ &= ~value; break;
    case DCRIC:
      for (unsigned k = 0; k < kComparators; ++k)
        if (value & (1u << k)) comparators_[k].resetConditions();
      break;
    case CTL:
      ctl_ = value & (CTL_VREF_M | CTL_DITHER);
      if ((ctl_ & CTL_VREF_M) > CTL_VREF_EXTERNAL) guestError("CTL.VREF " + hex(ctl_ & CTL_VREF_M) + " is reserved");
      break;
    case PC:
      pc_ = value & PC_SR_M;
      if (std::none_of(std::begin(kSampleRates), std::end(kSampleRates),
                       [this](const SampleRate& r) { return r.code == pc_; }))
        guestError("PC.SR " + hex(pc_) + " is reserved; the converter runs at its full rate");
      break;
    case CC: cc_ = value & (CC_CS_M | CC_CLKDIV_M); break;
    case RIS:
    case PP:
      guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset));
      return;
    default:
      if (auto k = comparatorAt(offset, DCCMP0)) {
        comparators_[*k].cmp = value & DCCMP_WRITABLE;
        break;
      }
      if (auto k = comparatorAt(offset, DCCTL0)) {
        writeComparatorControl(*k, value);
        break;
      }
      guestError("write of " + hex(value) + " to unknown register at offset " + hex(offset));
      return;
  }
  updateIrq();
}

void Adc::writeComparatorControl(unsigned k, uint32_t value) {
  DigitalComparator& c = comparators_[k];
  const uint32_t before = c.ctl;
  c.ctl = value & DCCTL_WRITABLE;
  const std::string name = "DCCTL" + std::to_string(k);
  if ((c.ctl & DCCTL_CTE) && !(before & DCCTL_CTE))
    guestError(name + ".CTE: the comparators' triggers to the PWM module are not modelled; none is sent");
  const uint32_t band = (c.ctl & DCCTL_CIC_M) >> DCCTL_CIC_S;
  if (c.ctl == before) return;
  if (band > BAND_HIGH)
    guestError(name + ".CIC " + hex(band) + " is reserved: no result meets it");
  else if (band == BAND_MID && (c.ctl & DCCTL_CIM_M) >= DCCTL_CIM_HALWAYS && (c.ctl & DCCTL_CIE))
    guestError(name + ": a hysteresis mode (CIM) with the mid band (CIC 1) never asserts; use the low or high band");
}

void Adc::writeSequencer(unsigned n, uint32_t reg, uint32_t value) {
  Sequencer& s = seq_[n];
  const uint32_t steps = kSteps[n] == 8 ? 0xFFFFFFFF : (1u << (4 * kSteps[n])) - 1;
  const uint32_t emuxBits = 0x11111111 & steps;
  switch (reg) {
    case SSMUX: s.mux = value & steps; break;
    case SSCTL: s.ctl = value & steps; break;
    case SSEMUX: s.emux = value & emuxBits; break;
    case SSTSH: s.tsh = value & steps; break;
    case SSDC: s.dc = value & steps; break;
    case SSOP: s.op = value & emuxBits; break;
    default:
      guestError("write of " + hex(value) + " to read-only register at offset " +
                 hex(SS_BASE + n * SS_STRIDE + reg));
      break;
  }
}

Adc::DmaRequest Adc::dmaRequest(unsigned n) const {
  if (!(actss_ & (1u << (ACTSS_ADEN_S + n)))) return {};
  const Sequencer& s = seq_[n];
  return {s.count > 0, s.burst};
}

void Adc::dmaDone(unsigned n) {
  ris_ |= 1u << (INT_DMA_S + n);
  updateIrq();
}

void Adc::updateIrq() {
  static_assert(kSequencers == 4, "every sequencer's lines are compared");
  if (onDmaRequestChange && dmaLinesChanged(dmaLines_, {dmaRequest(0), dmaRequest(1), dmaRequest(2), dmaRequest(3)}))
    onDmaRequestChange();
  for (unsigned n = 0; n < kSequencers; ++n) {
    const bool level = irq(n);
    if (level == irqLevel_[n]) continue;
    irqLevel_[n] = level;
    if (onIrqChange) onIrqChange(n, level);
  }
}

}  // namespace tm4c
