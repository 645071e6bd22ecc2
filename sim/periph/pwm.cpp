#include "periph/pwm.h"

#include <algorithm>
#include <utility>

namespace tm4c {

using namespace pwm;

namespace {

constexpr uint32_t k16Bits = 0xFFFF;
constexpr uint32_t kPp = 0x0000 | 4u | (4u << 4);  // four generators, four fault inputs
constexpr uint32_t kFaultInput0 = 1u << 0;  // the fault source with CTL.FLTSRC clear

// The GENA/GENB field of each event, in the order later ones override
// earlier ones when they fall on one count: the comparators, then load,
// then zero.
struct EventField {
  uint32_t event;
  unsigned shift;
};
constexpr EventField kActionOrder[] = {{INT_CMPBD, 10}, {INT_CMPBU, 8}, {INT_CMPAD, 6},
                                       {INT_CMPAU, 4},  {INT_CNTLOAD, 2}, {INT_CNTZERO, 0}};

}  // namespace

Pwm::Pwm(const SystemClock& clock, Scheduler& scheduler, GuestErrors& errors)
    : Peripheral("PWM0", kBase, kSize, errors), clock_(clock), scheduler_(scheduler) {
  for (Wire& in : faultInputs_) in.onChange([this](bool) { updateFaults(); });
  Pwm::reset();
}

Pwm::~Pwm() {
  for (Generator& g : gen_) {
    scheduler_.cancel(g.event);
    for (Scheduler::Id id : g.delayed) scheduler_.cancel(id);
  }
}

void Pwm::reset() {
  for (Generator& g : gen_) {
    scheduler_.cancel(g.event);
    for (Scheduler::Id id : g.delayed) scheduler_.cancel(id);
    g = Generator{};
  }
  ctl_ = sync_ = enable_ = invert_ = fault_ = inten_ = faultval_ = enupd_ = cc_ = 0;
  updateFaults();
}

// --- The counters -----------------------------------------------------------

uint64_t Pwm::divisor() const { return (cc_ & CC_USEPWM) ? 2ull << (cc_ & CC_PWMDIV_M) : 1; }
uint64_t Pwm::cycleNow() const { return clock_.cycleAt(scheduler_.now()); }

uint64_t Pwm::periodTicks(const Generator& g) const {
  return (g.ctl & GEN_CTL_MODE) ? std::max<uint64_t>(2ull * g.periodLoad, 1) : g.periodLoad + 1ull;
}

uint32_t Pwm::countAt(const Generator& g, uint64_t tick) const {
  if (!(g.ctl & GEN_CTL_MODE)) return static_cast<uint32_t>(g.periodLoad - tick);
  return static_cast<uint32_t>(tick <= g.periodLoad ? tick : 2ull * g.periodLoad - tick);
}

uint32_t Pwm::eventsAt(const Generator& g, uint64_t tick) const {
  const uint32_t count = countAt(g, tick);
  const bool upDown = g.ctl & GEN_CTL_MODE;
  const bool up = upDown && tick < g.periodLoad;
  uint32_t events = 0;
  if (count == 0) events |= INT_CNTZERO;
  if (count == g.periodLoad) events |= INT_CNTLOAD;
  if (count == g.periodCmpa) events |= up ? INT_CMPAU : INT_CMPAD;
  if (count == g.periodCmpb) events |= up ? INT_CMPBU : INT_CMPBD;
  return events;
}

bool Pwm::act(bool level, uint32_t gen, uint32_t events) {
  for (const EventField& f : kActionOrder) {
    if (!(events & f.event)) continue;
    switch ((gen >> f.shift) & 0x3) {
      case ACT_INVERT: level = !level; break;
      case ACT_LOW: level = false; break;
      case ACT_HIGH: level = true; break;
      default: break;
    }
  }
  return level;
}

// A period begins at `cycle`: LOAD, CMPA and CMPB written during the last
// one take effect, and the events of its first count happen.
void Pwm::startPeriod(unsigned n, uint64_t cycle) {
  Generator& g = gen_[n];
  g.periodStart = cycle;
  g.periodLoad = g.load;
  g.periodCmpa = g.cmpa;
  g.periodCmpb = g.cmpb;
  g.tick = 0;
  fire(n);
}

// The next count of the period at which an event falls, or the next period.
void Pwm::schedule(unsigned n) {
  Generator& g = gen_[n];
  scheduler_.cancel(std::exchange(g.event, 0));
  if (!(g.ctl & GEN_CTL_ENABLE)) return;
  const uint64_t period = periodTicks(g);
  uint64_t next = period;
  const uint64_t load = g.periodLoad;
  const bool upDown = g.ctl & GEN_CTL_MODE;
  for (uint64_t cmp : {uint64_t(g.periodCmpa), uint64_t(g.periodCmpb), uint64_t(0)}) {
    if (cmp > load) continue;
    const uint64_t candidates[] = {upDown ? cmp : load - cmp, upDown ? 2 * load - cmp : period};
    for (uint64_t tick : candidates)
      if (tick >= g.tick && tick < next) next = tick;
  }
  if (load >= g.tick && load < next) next = load;  // the load event (up/down) or zero (down)
  g.eventCycle = g.periodStart + next * divisor();
  const uint64_t tick = next;
  g.event = scheduler_.at(clock_.timeOfCycle(g.eventCycle), [this, n, tick, period] {
    Generator& gen = gen_[n];
    gen.event = 0;
    if (tick == period) {
      startPeriod(n, gen.eventCycle);
      return;
    }
    gen.tick = tick;
    fire(n);
  });
}

void Pwm::fire(unsigned n) {
  Generator& g = gen_[n];
  const uint32_t events = eventsAt(g, g.tick);
  g.count = countAt(g, g.tick);
  g.a = act(g.a, g.gena, events);
  g.b = act(g.b, g.genb, events);
  g.ris |= events;
  ++g.tick;
  updateDeadBand(n);
  schedule(n);
  updateOutputs();
  updateIrq();
}

// Output 2n follows pwmA, output 2n+1 pwmB; with the dead-band generator,
// pwmA and its complement, each rising edge delayed.
void Pwm::updateDeadBand(unsigned n) {
  Generator& g = gen_[n];
  if (!(g.dbctl & DBCTL_ENABLE)) {
    g.deadA = g.a;
    g.deadB = g.b;
    return;
  }
  const bool wanted[2] = {g.a, !g.a};
  const uint32_t delay[2] = {g.dbrise & 0xFFF, g.dbfall & 0xFFF};
  bool* out[2] = {&g.deadA, &g.deadB};
  for (unsigned k = 0; k < 2; ++k) {
    if (!wanted[k]) {
      scheduler_.cancel(std::exchange(g.delayed[k], 0));
      *out[k] = false;
    } else if (!*out[k] && !g.delayed[k]) {
      g.delayed[k] = scheduler_.at(clock_.timeOfCycle(cycleNow() + delay[k] * divisor()), [this, n, k] {
        Generator& gen = gen_[n];
        gen.delayed[k] = 0;
        (k == 0 ? gen.deadA : gen.deadB) = true;
        updateOutputs();
      });
    }
  }
}

void Pwm::updateOutputs() {
  for (unsigned k = 0; k < kOutputs; ++k) {
    const Generator& g = gen_[k / 2];
    bool level = (k % 2 == 0) ? g.deadA : g.deadB;
    if (((fault_ >> k) & 1) && faultCondition(g)) level = (faultval_ >> k) & 1;
    const bool enabled = (enable_ >> k) & 1;
    outputs_[k].drive((enabled && level) != static_cast<bool>((invert_ >> k) & 1));
  }
}

void Pwm::clockChanged() {
  for (unsigned n = 0; n < kGenerators; ++n)
    if (gen_[n].event) schedule(n);
}

bool Pwm::irq(unsigned n) const { return ((inten_ >> n) & 1) && (gen_[n].ris & gen_[n].inten & INT_EVENTS); }

bool Pwm::faultIrq() const {
  for (unsigned n = 0; n < kGenerators; ++n)
    if (((inten_ >> (INT_FAULT_S + n)) & 1) && faultCondition(gen_[n])) return true;
  return false;
}

void Pwm::updateIrq() {
  for (unsigned n = 0; n < kGenerators; ++n) {
    const bool level = irq(n);
    if (level == irqLevel_[n]) continue;
    irqLevel_[n] = level;
    if (onIrqChange) onIrqChange(n, level);
  }
  const bool fault = faultIrq();
  if (fault != faultIrqLevel_) {
    faultIrqLevel_ = fault;
    if (onFaultIrqChange) onFaultIrqChange(fault);
  }
}

// --- Faults -----------------------------------------------------------------

uint32_t Pwm::faultsAsserted(const Generator& g) const {
  uint32_t asserted = 0;
  for (unsigned k = 0; k < kGenerators; ++k)
    if (faultInputs_[k].level() != static_cast<bool>((g.fltsen >> k) & 1)) asserted |= 1u << k;
  return asserted;
}

bool Pwm::faultLive(const Generator& g) const {
  const uint32_t sources = (g.ctl & GEN_CTL_FLTSRC) ? g.fltsrc0 & FAULT_INPUTS_M : kFaultInput0;
  return faultsAsserted(g) & sources;
}

bool Pwm::faultCondition(const Generator& g) const {
  return (g.ctl & GEN_CTL_LATCH) ? g.faultLatched : faultLive(g);
}

// A fault input or its configuration changed: latch what is asserted, then
// drive the outputs and the interrupts from the conditions.
void Pwm::updateFaults() {
  for (Generator& g : gen_) {
    if (!(g.ctl & GEN_CTL_LATCH)) continue;
    g.fltstat0 |= faultsAsserted(g);
    g.faultLatched = g.faultLatched || faultLive(g);
  }
  updateOutputs();
  updateIrq();
}

std::optional<uint32_t> Pwm::faultBlockValue(unsigned n, uint32_t reg) const {
  const Generator& g = gen_[n];
  switch (reg) {
    case FLT_SEN: return g.fltsen;
    case FLT_STAT0: return (g.ctl & GEN_CTL_LATCH) ? g.fltstat0 : faultsAsserted(g);
    case FLT_STAT1: return 0;
    default: return std::nullopt;
  }
}

void Pwm::writeFaultBlock(unsigned n, uint32_t reg, uint32_t value) {
  Generator& g = gen_[n];
  switch (reg) {
    case FLT_SEN: g.fltsen = value & FAULT_INPUTS_M; break;
    case FLT_STAT0: g.fltstat0 &= ~(value & FAULT_INPUTS_M); break;
    case FLT_STAT1:
      if (value) guestError("generator " + std::to_string(n) + " FLTSTAT1: digital comparator faults are not modelled");
      break;
    default:
      guestError("write of " + hex(value) + " to unknown register at offset " + hex(FLT_BASE + n * FLT_STRIDE + reg));
      break;
  }
}

// --- Registers --------------------------------------------------------------

std::optional<uint32_t> Pwm::generatorValue(unsigned n, uint32_t reg) const {
  const Generator& g = gen_[n];
  switch (reg) {
    case GEN_CTL: return g.ctl;
    case GEN_INTEN: return g.inten;
    case GEN_RIS: return g.ris;
    case GEN_ISC: return g.ris & g.inten;
    case GEN_LOAD: return g.load;
    case GEN_COUNT: return g.count;
    case GEN_CMPA: return g.cmpa;
    case GEN_CMPB: return g.cmpb;
    case GEN_GENA: return g.gena;
    case GEN_GENB: return g.genb;
    case GEN_DBCTL: return g.dbctl;
    case GEN_DBRISE: return g.dbrise;
    case GEN_DBFALL: return g.dbfall;
    case GEN_FLTSRC0: return g.fltsrc0;
    case GEN_FLTSRC1: return g.fltsrc1;
    case GEN_MINFLTPER: return g.minfltper;
    default: return std::nullopt;
  }
}

std::optional<uint32_t> Pwm::registerValue(uint32_t offset) const {
  if (offset >= GEN_BASE && offset < GEN_BASE + kGenerators * GEN_STRIDE)
    return generatorValue((offset - GEN_BASE) / GEN_STRIDE, (offset - GEN_BASE) % GEN_STRIDE);
  if (offset >= FLT_BASE && offset < FLT_BASE + kGenerators * FLT_STRIDE)
    return faultBlockValue((offset - FLT_BASE) / FLT_STRIDE, (offset - FLT_BASE) % FLT_STRIDE);
  switch (offset) {
    case CTL: return ctl_;
    case SYNC: return sync_;
    case ENABLE: return enable_;
    case INVERT: return invert_;
    case FAULT: return fault_;
    case INTEN: return inten_;
    case RIS: {
      uint32_t ris = 0;
      for (unsigned n = 0; n < kGenerators; ++n) {
        if (gen_[n].ris & gen_[n].inten & INT_EVENTS) ris |= 1u << n;
        if (faultCondition(gen_[n])) ris |= 1u << (INT_FAULT_S + n);
      }
      return ris;
    }
    case ISC: {
      uint32_t isc = 0;
      for (unsigned n = 0; n < kGenerators; ++n) {
        if (irq(n)) isc |= 1u << n;
        if (faultCondition(gen_[n])) isc |= inten_ & (1u << (INT_FAULT_S + n));
      }
      return isc;
    }
    case STATUS: {
      uint32_t status = 0;
      for (unsigned n = 0; n < kGenerators; ++n)
        if (faultCondition(gen_[n])) status |= 1u << n;
      return status;
    }
    case FAULTVAL: return faultval_;
    case ENUPD: return enupd_;
    case PP: return kPp;
    case CC: return cc_;
    default: return std::nullopt;
  }
}

uint32_t Pwm::read(uint32_t offset) {
  if (auto value = registerValue(offset)) return *value;
  guestError("read of unknown register at offset " + hex(offset));
  return 0;
}

uint32_t Pwm::peek(uint32_t offset) const { return registerValue(offset).value_or(0); }

bool Pwm::readIsPure(uint32_t offset) const { return registerValue(offset).has_value(); }

void Pwm::write(uint32_t offset, uint32_t value) {
  if (offset >= GEN_BASE && offset < GEN_BASE + kGenerators * GEN_STRIDE) {
    writeGenerator((offset - GEN_BASE) / GEN_STRIDE, (offset - GEN_BASE) % GEN_STRIDE, value);
  } else if (offset >= FLT_BASE && offset < FLT_BASE + kGenerators * FLT_STRIDE) {
    writeFaultBlock((offset - FLT_BASE) / FLT_STRIDE, (offset - FLT_BASE) % FLT_STRIDE, value);
  } else {
    switch (offset) {
      case CTL:
      case SYNC:
      case ENUPD:
        (offset == CTL ? ctl_ : offset == SYNC ? sync_ : enupd_) = value;
        if (value) guestError("write of " + hex(value) + " at offset " + hex(offset) +
                              ": global synchronisation of the generators is not modelled");
        break;
      case ENABLE: enable_ = value & 0xFF; break;
      case INVERT: invert_ = value & 0xFF; break;
      case FAULT: fault_ = value & 0xFF; break;
      case INTEN: inten_ = value & (INT_PWM_M | INT_FAULT_M); break;
      case ISC:
        for (unsigned n = 0; n < kGenerators; ++n) {
          if (value & (1u << n)) gen_[n].ris = 0;
          if (value & (1u << (INT_FAULT_S + n))) gen_[n].faultLatched = false;  // set again if still asserted
        }
        break;
      case FAULTVAL: faultval_ = value & 0xFF; break;
      case CC: {
        const uint32_t before = cc_;
        cc_ = value & (CC_PWMDIV_M | CC_USEPWM);
        if (cc_ != before)
          for (const Generator& g : gen_)
            if (g.ctl & GEN_CTL_ENABLE) {
              guestError("CC written while a generator runs; the new divider applies from its next event");
              break;
            }
        break;
      }
      default:
        guestError("write of " + hex(value) + " to " +
                   (registerValue(offset) ? "read-only" : "unknown") + " register at offset " + hex(offset));
        return;
    }
  }
  updateFaults();
}

void Pwm::writeGenerator(unsigned n, uint32_t reg, uint32_t value) {
  Generator& g = gen_[n];
  switch (reg) {
    case GEN_CTL: {
      const bool was = g.ctl & GEN_CTL_ENABLE;
      g.ctl = value & (GEN_CTL_ENABLE | GEN_CTL_MODE | GEN_CTL_UPDATE_M | GEN_CTL_FLTSRC | GEN_CTL_MINFLTPER |
                       GEN_CTL_LATCH);
      if (value & GEN_CTL_UPDATE_M)
        guestError("generator " + std::to_string(n) + " CTL " + hex(value) +
                   ": update modes other than at zero and debug settings are not modelled");
      if (value & GEN_CTL_MINFLTPER)
        guestError("generator " + std::to_string(n) + " CTL.MINFLTPER: the minimum fault period is not modelled");
      if (!(g.ctl & GEN_CTL_LATCH)) g.faultLatched = false;
      if ((g.ctl & GEN_CTL_ENABLE) && !was) startPeriod(n, cycleNow());
      if (!(g.ctl & GEN_CTL_ENABLE)) scheduler_.cancel(std::exchange(g.event, 0));
      return;
    }
    case GEN_INTEN:
      g.inten = value & (INT_EVENTS | INTEN_TRIGGERS_M);
      if (value & INTEN_TRIGGERS_M) guestError("generator " + std::to_string(n) + ": ADC triggers are not modelled");
      break;
    case GEN_ISC: g.ris &= ~(value & INT_EVENTS); break;
    case GEN_LOAD: g.load = value & k16Bits; break;
    case GEN_CMPA: g.cmpa = value & k16Bits; break;
    case GEN_CMPB: g.cmpb = value & k16Bits; break;
    case GEN_GENA: g.gena = value & 0xFFF; break;
    case GEN_GENB: g.genb = value & 0xFFF; break;
    case GEN_DBCTL: g.dbctl = value & DBCTL_ENABLE; updateDeadBand(n); break;
    case GEN_DBRISE: g.dbrise = value & 0xFFF; break;
    case GEN_DBFALL: g.dbfall = value & 0xFFF; break;
    case GEN_FLTSRC0: g.fltsrc0 = value & FAULT_INPUTS_M; break;
    case GEN_FLTSRC1:
      g.fltsrc1 = value & 0xFF;
      if (value) guestError("generator " + std::to_string(n) + " FLTSRC1: digital comparator faults are not modelled");
      break;
    case GEN_MINFLTPER:
      g.minfltper = value & k16Bits;
      if (value) guestError("generator " + std::to_string(n) + " MINFLTPER: the minimum fault period is not modelled");
      break;
    default:
      guestError("write of " + hex(value) + " to read-only register at offset " +
                 hex(GEN_BASE + n * GEN_STRIDE + reg));
      return;
  }
}

}  // namespace tm4c
