#include "periph/timer.h"

#include <algorithm>
#include <utility>

namespace tm4c {

using namespace gptm;

namespace {

constexpr uint32_t k16Bits = 0xFFFF;
constexpr uint32_t kPrescalerBits = 0xFF;
constexpr uint32_t kImrWritable = INT_A | INT_B;
constexpr uint32_t kRtcpdReset = 0x7FFF;

const char* halfName(GpTimer::Half h) { return h == GpTimer::A ? "Timer A" : "Timer B"; }

// Mode bits the model stores but does not act on, with what they select.
struct Unmodelled {
  uint32_t bits;
  const char* what;
};
constexpr Unmodelled kUnmodelledModeBits[] = {
    {TnSNAPS, "snapshot mode (TnSNAPS)"},
    {TnMRSU, "match register update at time-out (TnMRSU)"},
    {TnPLO, "PWM legacy operation (TnPLO)"},
    {TCACT_M, "compare action on the CCP pin (TCACT)"},
};

}  // namespace

GpTimer::GpTimer(std::string name, uint32_t base, const SystemClock& clock, Scheduler& scheduler,
                 GuestErrors& errors)
    : Peripheral(std::move(name), base, kSize, errors), clock_(clock), scheduler_(scheduler) {
  GpTimer::reset();
  for (Half h : {A, B}) ccpIn_[h].onChange([this, h](bool level) { edge(h, level); });
}

GpTimer::~GpTimer() {
  for (const Counter& c : counters_) scheduler_.cancel(c.event);
}

void GpTimer::reset() {
  for (Counter& c : counters_) scheduler_.cancel(c.event);
  cfg_ = CFG_32_BIT;
  ctl_ = 0;
  sync_ = 0;
  imr_ = 0;
  ris_ = 0;
  rtcpd_ = kRtcpdReset;
  dmaev_ = 0;
  adcev_ = 0;
  cc_ = 0;
  counters_[A] = Counter{};
  counters_[A].ilr = 0xFFFFFFFF;
  counters_[A].match = 0xFFFFFFFF;
  counters_[B] = Counter{};
  counters_[B].ilr = k16Bits;
  counters_[B].match = k16Bits;
  for (Half h : {A, B}) {
    ccpOut_[h].drive(false);
    ccpDriving_[h].drive(false);
  }
  updateIrq();
}

// --- The count --------------------------------------------------------------

uint64_t GpTimer::cycleNow() const { return clock_.cycleAt(scheduler_.now()); }

uint64_t GpTimer::prescale(Half h) const {
  return wide() || countsUp(h) || extended(h) ? 1 : (counters_[h].pr & kPrescalerBits) + 1;
}

uint64_t GpTimer::top(Half h) const {
  const Counter& c = counters_[h];
  if (h == A && wide()) return c.ilr;
  const uint64_t low = c.ilr & k16Bits;
  return countsUp(h) || extended(h) ? (uint64_t(c.pr & kPrescalerBits) << 16 | low) : low;
}

uint64_t GpTimer::period(Half h) const { return (top(h) + 1) * prescale(h); }

// The offset into the period at which the count equals MATCHR (and PMR).
std::optional<uint64_t> GpTimer::matchOffset(Half h) const {
  const Counter& c = counters_[h];
  uint64_t value;
  if (h == A && wide()) {
    value = c.match;
  } else if (countsUp(h) || extended(h)) {
    value = uint64_t(c.pmr & kPrescalerBits) << 16 | (c.match & k16Bits);
  } else {
    if ((c.pmr & kPrescalerBits) >= prescale(h)) return std::nullopt;
    value = (c.match & k16Bits) * prescale(h) + (c.pmr & kPrescalerBits);
  }
  const uint64_t last = period(h) - 1;
  if (value > last) return std::nullopt;
  return countsUp(h) ? value : last - value;
}

uint64_t GpTimer::offsetNow(Half h) const {
  const Counter& c = counters_[h];
  if (!c.running) return c.frozen;
  const uint64_t now = cycleNow();
  // At the time-out's own cycle the reload is one clock ahead.
  return now < c.loadCycle ? period(h) - 1 : std::min(now - c.loadCycle, period(h) - 1);
}

uint32_t GpTimer::countAt(Half h, uint64_t offset) const {
  const uint64_t last = period(h) - 1;
  const uint64_t count = countsUp(h) ? offset : last - offset;
  if ((h == A && wide()) || countsUp(h) || extended(h)) return static_cast<uint32_t>(count);
  return static_cast<uint32_t>((count % prescale(h)) << 16 | count / prescale(h));
}

uint32_t GpTimer::prescalerAt(Half h, uint64_t offset) const {
  if (h == A && wide()) return 0;
  return countAt(h, offset) >> 16 & kPrescalerBits;
}

// --- Registers --------------------------------------------------------------

uint32_t GpTimer::read(uint32_t offset) {
  if (auto value = registerValue(offset)) return *value;
  guestError("read of unknown register at offset " + hex(offset));
  return 0;
}

uint32_t GpTimer::peek(uint32_t offset) const { return registerValue(offset).value_or(0); }

bool GpTimer::readIsPure(uint32_t offset) const {
  switch (offset) {
    case TAR:
    case TBR:
    case TAV:
    case TBV:
    case TAPS:
    case TBPS: return false;
    default: return registerValue(offset).has_value();
  }
}

std::optional<uint32_t> GpTimer::registerValue(uint32_t offset) const {
  const Counter& a = counters_[A];
  const Counter& b = counters_[B];
  switch (offset) {
    case CFG: return cfg_;
    case TAMR: return a.mode;
    case TBMR: return b.mode;
    case CTL: return ctl_;
    case SYNC: return sync_;
    case IMR: return imr_;
    case RIS: return ris_;
    case MIS: return ris_ & imr_;
    case ICR: return 0;
    case TAILR: {
      const uint32_t ilr = a.ilrPending ? a.pendingIlr : a.ilr;
      return wide() ? ilr : ilr & k16Bits;
    }
    case TBILR: return wide() ? a.ilr >> 16 : (b.ilrPending ? b.pendingIlr : b.ilr);
    case TAMATCHR: return wide() ? a.match : a.match & k16Bits;
    case TBMATCHR: return wide() ? a.match >> 16 : b.match;
    case TAPR: return a.pr;
    case TBPR: return b.pr;
    case TAPMR: return a.pmr;
    case TBPMR: return b.pmr;
    case TAR:
    case TAV:
    case TBR:
    case TBV: {
      const Half h = offset == TAR || offset == TAV ? A : B;
      if (h == B && wide()) return countAt(A, offsetNow(A)) >> 16;
      if (edgeCount(h)) return counters_[h].edgeCount;
      if (edgeTime(h) && (offset == TAR || offset == TBR)) return counters_[h].capture;
      return countAt(h, offsetNow(h));
    }
    case RTCPD: return rtcpd_;
    case TAPS: return prescalerAt(A, offsetNow(A));
    case TBPS: return wide() ? 0 : prescalerAt(B, offsetNow(B));
    case DMAEV: return dmaev_;
    case ADCEV: return adcev_;
    case PP: return 0;  // SIZE 0: a 16/32-bit timer
    case CC: return cc_;
    default: return std::nullopt;
  }
}

void GpTimer::write(uint32_t offset, uint32_t value) {
  switch (offset) {
    case CFG:
      if (ctl_ & (CTL_TAEN | CTL_TBEN)) guestError("CFG written while a timer runs; clear TnEN first");
      cfg_ = value & CFG_M;
      if (cfg_ == CFG_RTC)
        guestError("CFG " + hex(cfg_) +
                   ": RTC mode is not modelled (it counts a 32.768 kHz clock on the CCP0 pin, which the board does "
                   "not provide); use the hibernation module's RTC");
      else if (cfg_ != CFG_32_BIT && cfg_ != CFG_16_BIT) guestError("CFG " + hex(cfg_) + " is reserved");
      break;
    case TAMR: writeMode(A, value); break;
    case TBMR: writeMode(B, value); break;
    case CTL: writeControl(value); break;
    case SYNC: sync_ = value; break;
    case IMR: imr_ = value & kImrWritable; break;
    case ICR: ris_ &= ~value; break;
    case TAILR: writeIntervalLoad(A, wide() ? value : value & k16Bits); break;
    case TBILR:
      if (!wide()) writeIntervalLoad(B, value & k16Bits);
      break;
    case TAMATCHR: counters_[A].match = wide() ? value : value & k16Bits; break;
    case TBMATCHR:
      if (!wide()) counters_[B].match = value & k16Bits;
      break;
    case TAPR: counters_[A].pr = value & kPrescalerBits; break;
    case TBPR: counters_[B].pr = value & kPrescalerBits; break;
    case TAPMR: counters_[A].pmr = value & kPrescalerBits; break;
    case TBPMR: counters_[B].pmr = value & kPrescalerBits; break;
    case TAV:
    case TBV:
      guestError("write of " + hex(value) + " to " + (offset == TAV ? "TAV" : "TBV") +
                 ": loading the counter directly is not modelled; ignored");
      return;
    case RTCPD:
    case TAR:
    case TBR:
    case TAPS:
    case TBPS:
    case RIS:
    case MIS:
    case PP:
      guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset));
      return;
    case DMAEV:
      dmaev_ = value;
      if (value) guestError("DMAEV " + hex(value) + ": the timer's uDMA triggers are not modelled; stored only");
      break;
    case ADCEV: adcev_ = value; break;
    case CC:
      cc_ = value & CC_ALTCLK;
      if (cc_) guestError("CC.ALTCLK: the alternate timer clock is not modelled; the timer runs on the system clock");
      break;
    default:
      guestError("write of " + hex(value) + " to unknown register at offset " + hex(offset));
      return;
  }
  // Any of these may move the next time-out or match, or make a CCP pin an output.
  for (Half h : {A, B}) {
    schedule(h);
    ccpDriving_[h].drive(pwm(h));
  }
  updateIrq();
}

void GpTimer::writeMode(Half h, uint32_t value) {
  Counter& c = counters_[h];
  if (c.running) guestError(std::string(halfName(h)) + " mode written while it runs; clear TnEN first");
  const uint32_t before = c.mode;
  c.mode = value & TnMR_WRITABLE;
  if (((c.mode & TnMR_M) == TnMR_CAPTURE || (c.mode & TnAMS)) && wide())
    guestError(std::string(halfName(h)) + " capture and PWM modes need the 16-bit configuration (CFG 4)");
  for (const Unmodelled& u : kUnmodelledModeBits)
    if ((c.mode & u.bits) && !(before & u.bits)) guestError(std::string(halfName(h)) + " " + u.what + " is not modelled");
}

void GpTimer::writeControl(uint32_t value) {
  const uint32_t before = ctl_;
  ctl_ = value & CTL_WRITABLE;
  if ((ctl_ & CTL_RTCEN) && !(before & CTL_RTCEN)) guestError("CTL.RTCEN: RTC mode is not modelled");
  for (Half h : {A, B}) {
    const uint32_t enable = h == A ? CTL_TAEN : CTL_TBEN;
    const Counter& c = counters_[h];
    if (!active(h)) continue;
    if ((ctl_ & enable) && !c.running && !c.waiting) start(h);
    else if (!(ctl_ & enable) && (c.running || c.waiting)) stop(h);
  }
}

// Counting down, a new interval reloads the counter at once, or at the next
// time-out with TnILD; counting up it is the new top, and a count already
// past it starts again from 0.
void GpTimer::writeIntervalLoad(Half h, uint32_t value) {
  Counter& c = counters_[h];
  if (c.running && (c.mode & TnILD) && !countsUp(h)) {
    c.pendingIlr = value;
    c.ilrPending = true;
    return;
  }
  const uint64_t offset = offsetNow(h);
  c.ilr = value;
  c.ilrPending = false;
  if (!countsUp(h) || offset > period(h) - 1) {
    if (c.running) c.loadCycle = cycleNow();
    else c.frozen = 0;
  }
}

void GpTimer::start(Half h) {
  Counter& c = counters_[h];
  const uint32_t mode = c.mode & TnMR_M;
  if (mode != TnMR_ONE_SHOT && mode != TnMR_PERIODIC && !edgeCount(h) && !edgeTime(h)) {
    if (mode == 0) guestError(std::string(halfName(h)) + " enabled with TnMR 0, which selects no mode; it will not count");
    return;
  }
  if ((c.mode & TnWOT) && !edgeCount(h) && !edgeTime(h)) {
    if (h == A && !chainInput)
      guestError("Timer A waits on a trigger (TnWOT), but no timer precedes this one in the daisy chain: it never "
                 "starts; clear TAWOT");
    c.waiting = true;
    c.frozen = 0;
    return;
  }
  c.running = true;
  c.loadCycle = cycleNow();
  if (edgeCount(h)) c.edgeCount = countsUp(h) ? 0 : static_cast<uint32_t>(top(h));
  if (pwm(h)) drivePwm(h, true);
}

// The time-out of the timer before this one in the daisy chain: a waiting
// timer counts from this clock.
void GpTimer::triggered(Half h) {
  Counter& c = counters_[h];
  if (!c.waiting) return;
  c.waiting = false;
  c.running = true;
  c.loadCycle = cycleNow();
  if (pwm(h)) drivePwm(h, true);
  schedule(h);
}

void GpTimer::chainTimeout(Half h) {
  if (h == A && !wide()) triggered(B);
  else if (onChainTimeout) onChainTimeout();
}

bool GpTimer::selectedEdge(Half h, bool level) const {
  const uint32_t event = (ctl_ >> (h == A ? CTL_TAEVENT_S : CTL_TBEVENT_S)) & EVENT_BOTH;
  return event == EVENT_BOTH || level == (event == EVENT_RISING);
}

// A capture mode's edge on the CCP input, if CTL.TnEVENT selects it.
void GpTimer::edge(Half h, bool level) {
  Counter& c = counters_[h];
  if (!c.running || (!edgeCount(h) && !edgeTime(h))) return;
  if (!selectedEdge(h, level)) return;
  if (edgeTime(h)) {
    c.capture = countAt(h, offsetNow(h));
    ris_ |= h == A ? INT_CAE : INT_CBE;
  } else {
    const uint32_t match = (c.pmr & kPrescalerBits) << 16 | (c.match & k16Bits);
    c.edgeCount += countsUp(h) ? 1 : -1;
    if (c.edgeCount == match) {
      ris_ |= h == A ? INT_CAM : INT_CBM;
      c.edgeCount = countsUp(h) ? 0 : static_cast<uint32_t>(top(h));
      if (!countsUp(h)) {
        c.running = false;
        ctl_ &= ~(h == A ? CTL_TAEN : CTL_TBEN);
      }
    }
  }
  updateIrq();
}

void GpTimer::drivePwm(Half h, bool active) {
  const bool inverted = ctl_ & (h == A ? CTL_TAPWML : CTL_TBPWML);
  ccpOut_[h].drive(active != inverted);
}

// The PWM output at the match or the reload: with TnPWMIE, an edge at the
// pin that TnEVENT selects is a capture event. Returns the event raised.
uint32_t GpTimer::pwmEdge(Half h, bool active) {
  const bool before = ccpOut_[h].level();
  drivePwm(h, active);
  const bool after = ccpOut_[h].level();
  if (before == after || !(counters_[h].mode & TnPWMIE) || !selectedEdge(h, after)) return 0;
  const uint32_t event = h == A ? INT_CAE : INT_CBE;
  ris_ |= event;
  return event;
}

void GpTimer::stop(Half h) {
  Counter& c = counters_[h];
  c.frozen = offsetNow(h);
  c.running = false;
  c.waiting = false;
  scheduler_.cancel(std::exchange(c.event, 0));
}

// --- Events -----------------------------------------------------------------

// The next match or time-out after the present.
void GpTimer::schedule(Half h) {
  Counter& c = counters_[h];
  scheduler_.cancel(std::exchange(c.event, 0));
  if (!c.running || edgeCount(h)) return;
  const uint64_t now = cycleNow();
  // The earliest offset still to come: events at the present cycle have run.
  const uint64_t from = now < c.loadCycle ? 0 : now - c.loadCycle + (now == c.loadCycle ? 0 : 1);
  uint64_t next = period(h) - 1;
  const auto match = matchOffset(h);
  if ((c.mode & TnMIE) && match && *match >= from && *match < next) next = *match;
  // PWM: the output falls at the match and rises at the reload, a clock
  // after the time-out.
  if (pwm(h) && match && *match >= from && *match < next) next = *match;
  if (pwm(h) && from > period(h) - 1) next = period(h);
  if (next < from) next = from;  // cannot happen while events run on time
  c.eventCycle = c.loadCycle + next;
  c.event = scheduler_.at(clock_.timeOfCycle(c.eventCycle), [this, h] { fire(h); });
}

void GpTimer::fire(Half h) {
  Counter& c = counters_[h];
  c.event = 0;
  const uint64_t offset = c.eventCycle - c.loadCycle;
  const auto match = matchOffset(h);
  const uint32_t timeout = h == A ? INT_TATO : INT_TBTO;
  uint32_t events = 0;
  if (pwm(h) && offset == period(h)) {
    c.loadCycle = c.eventCycle;
    events |= pwmEdge(h, true);
  } else {
    if (pwm(h) && match && *match == offset) events |= pwmEdge(h, false);
    events |= countingEvents(h, offset);
  }
  const uint32_t adcEvents = pwm(h) ? events & (INT_CAE | INT_CBE) : events;
  if ((adcEvents & adcev_) && (ctl_ & (h == A ? CTL_TAOTE : CTL_TBOTE)) && onAdcTrigger) onAdcTrigger();
  schedule(h);
  updateIrq();
  if (events & timeout) chainTimeout(h);
}

// The match and the time-out at `offset` into the period: their interrupt
// sources, raised, and the reload or the one-shot's stop. In PWM mode the
// edge event is the only interrupt source; the time-out still goes down the
// daisy chain.
uint32_t GpTimer::countingEvents(Half h, uint64_t offset) {
  Counter& c = counters_[h];
  const auto match = matchOffset(h);
  const uint32_t timeout = h == A ? INT_TATO : INT_TBTO;
  uint32_t events = 0;
  if ((c.mode & TnMIE) && !pwm(h) && match && *match == offset) ris_ |= events |= h == A ? INT_TAM : INT_TBM;
  if (offset == period(h) - 1) {
    events |= timeout;
    if (!(c.mode & TnCINTD) && !pwm(h)) ris_ |= timeout;
    if (c.ilrPending) c.ilr = c.pendingIlr, c.ilrPending = false;
    if ((c.mode & TnMR_M) == TnMR_ONE_SHOT) {
      c.running = false;
      c.frozen = offset;
      ctl_ &= ~(h == A ? CTL_TAEN : CTL_TBEN);
    } else if (!pwm(h)) {
      c.loadCycle = c.eventCycle + 1;
    }
  }
  return events;
}

void GpTimer::clockChanged() {
  for (Half h : {A, B}) {
    Counter& c = counters_[h];
    if (!c.event) continue;
    scheduler_.cancel(c.event);
    c.event = scheduler_.at(clock_.timeOfCycle(c.eventCycle), [this, h] { fire(h); });
  }
}

bool GpTimer::irq(Half h) const { return (ris_ & imr_ & (h == A ? INT_A : INT_B)) != 0; }

void GpTimer::updateIrq() {
  for (Half h : {A, B}) {
    const bool level = irq(h);
    if (level == irqLevel_[h]) continue;
    irqLevel_[h] = level;
    if (onIrqChange) onIrqChange(h, level);
  }
}

}  // namespace tm4c

namespace tm4c {

std::vector<Peripheral::RegisterName> GpTimer::registerNames() const {
  using namespace gptm;
  return {{"CFG", CFG},     {"TAMR", TAMR},   {"TBMR", TBMR},   {"CTL", CTL},         {"SYNC", SYNC},
          {"IMR", IMR},     {"RIS", RIS},     {"MIS", MIS},     {"ICR", ICR},         {"TAILR", TAILR},
          {"TBILR", TBILR}, {"TAMATCHR", TAMATCHR}, {"TBMATCHR", TBMATCHR}, {"TAPR", TAPR}, {"TBPR", TBPR},
          {"TAPMR", TAPMR}, {"TBPMR", TBPMR}, {"TAR", TAR},     {"TBR", TBR},         {"TAV", TAV},
          {"TBV", TBV},     {"RTCPD", RTCPD}, {"TAPS", TAPS},   {"TBPS", TBPS},       {"DMAEV", DMAEV},
          {"ADCEV", ADCEV}, {"PP", PP},       {"CC", CC}};
}

}  // namespace tm4c
