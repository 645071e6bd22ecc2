#include "periph/gpio.h"

#include <stdexcept>
#include <string>

namespace tm4c {

using namespace gpio;

namespace {

constexpr uint32_t kPinMask = 0xFF;

// PERIPHID4-7, PERIPHID0-3, PCELLID0-3: the PrimeCell identification words.
constexpr uint32_t kIdentification[] = {0x00, 0x00, 0x00, 0x00, 0x61, 0x00,
                                        0x18, 0x01, 0x0D, 0xF0, 0x05, 0xB1};
constexpr uint32_t kIdentificationEnd = PERIPHID4 + sizeof(kIdentification);

// PC0-PC3 come out of reset as JTAG/SWD (function 1, digital, pulled up) and,
// with PD7 (NMI), keep their AFSEL, PUR, PDR and DEN bits until committed
// through LOCK and CR.
constexpr uint8_t kJtagPins = 0x0F;
constexpr uint32_t kJtagFunctions = 0x00001111;
constexpr uint8_t kNmiPin = 0x80;

uint8_t protectedPinsOf(char letter) {
  switch (letter) {
    case 'C': return kJtagPins;
    case 'D': return kNmiPin;
    default: return 0;
  }
}

void checkPin(uint8_t pin) {
  if (pin >= GpioPort::kPins) throw std::out_of_range("GPIO pin " + std::to_string(pin) + " does not exist");
}

}  // namespace

GpioPort::GpioPort(char letter, uint32_t base, GuestErrors& errors, bool perPinInterrupts)
    : Peripheral(std::string("GPIO") + letter, base, kSize, errors),
      letter_(letter),
      protectedPins_(protectedPinsOf(letter)),
      perPinInterrupts_(perPinInterrupts) {
  levels_.fill(PinLevel::Floating);
  GpioPort::reset();
}

void GpioPort::reset() {
  bool jtag = letter_ == 'C';
  data_ = 0;
  dir_ = 0;
  is_ = 0;
  ibe_ = 0;
  iev_ = 0;
  im_ = 0;
  edgeStatus_ = 0;
  afsel_ = jtag ? kJtagPins : 0;
  dr2r_ = kPinMask;
  dr4r_ = 0;
  dr8r_ = 0;
  odr_ = 0;
  pur_ = jtag ? kJtagPins : 0;
  pdr_ = 0;
  slr_ = 0;
  den_ = jtag ? kJtagPins : 0;
  locked_ = true;
  cr_ = kPinMask & ~protectedPins_;
  amsel_ = 0;
  pctl_ = jtag ? kJtagFunctions : 0;
  adcctl_ = 0;
  dmactl_ = 0;
  si_ = 0;
  dr12r_ = 0;
  wakepen_ = 0;
  wakelvl_ = 0;
  pc_ = 0;
  update();
  // Pins settling into their reset state are not edges.
  edgeStatus_ = 0;
  updateIrq();
}

uint32_t GpioPort::read(uint32_t offset) {
  if (auto value = registerValue(offset)) return *value;
  guestError("read of unknown register at offset " + hex(offset));
  return 0;
}

uint32_t GpioPort::peek(uint32_t offset) const { return registerValue(offset).value_or(0); }

std::optional<uint32_t> GpioPort::registerValue(uint32_t offset) const {
  if (offset <= DATA_ALL && offset % 4 == 0) return readData(offset);
  switch (offset) {
    case DIR: return dir_;
    case IS: return is_;
    case IBE: return ibe_;
    case IEV: return iev_;
    case IM: return im_;
    case RIS: return rawInterruptStatus();
    case MIS: return rawInterruptStatus() & im_;
    case ICR: return 0;
    case AFSEL: return afsel_;
    case DR2R: return dr2r_;
    case DR4R: return dr4r_;
    case DR8R: return dr8r_;
    case ODR: return odr_;
    case PUR: return pur_;
    case PDR: return pdr_;
    case SLR: return slr_;
    case DEN: return den_;
    case LOCK: return locked_ ? LOCK_LOCKED : 0;
    case CR: return cr_;
    case AMSEL: return amsel_;
    case PCTL: return pctl_;
    case ADCCTL: return adcctl_;
    case DMACTL: return dmactl_;
    case SI: return si_;
    case DR12R: return dr12r_;
    case WAKEPEN: return wakepen_;
    case WAKELVL: return wakelvl_;
    case WAKESTAT: return 0;
    case PP: return PP_EDE;
    case PC: return pc_;
  }
  if (offset >= PERIPHID4 && offset < kIdentificationEnd && offset % 4 == 0) {
    return kIdentification[(offset - PERIPHID4) / 4];
  }
  return std::nullopt;
}

void GpioPort::write(uint32_t offset, uint32_t value) {
  if (offset <= DATA_ALL && offset % 4 == 0) {
    writeData(offset, value);
    update();
    return;
  }
  uint32_t pins = value & kPinMask;
  const uint32_t configuredBefore = configuredPins();
  switch (offset) {
    case DIR: dir_ = pins; break;
    case IS: is_ = pins; break;
    case IBE: ibe_ = pins; break;
    case IEV: iev_ = pins; break;
    case IM: im_ = pins; break;
    case ICR: edgeStatus_ &= ~pins; break;  // a level-sensitive pin's status follows its level
    case AFSEL: afsel_ = committed(afsel_, pins, "AFSEL"); break;
    case DR2R: selectDriveStrength(dr2r_, pins); break;
    case DR4R: selectDriveStrength(dr4r_, pins); break;
    case DR8R: selectDriveStrength(dr8r_, pins); break;
    case ODR: odr_ = pins; break;
    case PUR:
      pur_ = committed(pur_, pins, "PUR");
      pdr_ &= ~pur_;  // a pin has one pull at most
      break;
    case PDR:
      pdr_ = committed(pdr_, pins, "PDR");
      pur_ &= ~pdr_;
      break;
    case SLR: slr_ = pins; break;
    case DEN: den_ = committed(den_, pins, "DEN"); break;
    case LOCK: locked_ = value != LOCK_KEY; break;
    case CR:
      if (locked_) {
        guestError("write of " + hex(value) + " to CR while LOCK is locked; ignored");
        return;
      }
      // Only the protected pins' bits are writable; the others read 1.
      cr_ = (pins & protectedPins_) | (kPinMask & ~protectedPins_);
      break;
    case AMSEL: amsel_ = pins; break;
    case PCTL: pctl_ = value; break;
    case ADCCTL: adcctl_ = pins; break;
    case DMACTL:
      dmactl_ = pins;
      if (pins) guestError("DMACTL " + hex(pins) + ": the port's uDMA triggers are not modelled; stored only");
      break;
    case SI: si_ = value & 1; break;
    case DR12R: dr12r_ = pins; break;
    case WAKEPEN: wakepen_ = pins; break;
    case WAKELVL: wakelvl_ = pins; break;
    case PC: pc_ = value; break;
    case RIS:
    case MIS:
    case WAKESTAT:
    case PP:
      guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset));
      return;
    default:
      if (offset >= PERIPHID4 && offset < kIdentificationEnd && offset % 4 == 0) {
        guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset));
      } else {
        guestError("write of " + hex(value) + " to unknown register at offset " + hex(offset));
      }
      return;
  }
  update();
  const uint32_t configured = configuredPins() & ~configuredBefore;
  if (configured && onConfigured) onConfigured(static_cast<uint8_t>(configured));
}

// Address bits 9:2 select the pins a GPIODATA access sees; the others read 0.
uint32_t GpioPort::readData(uint32_t offset) const {
  uint32_t mask = (offset >> 2) & den_;
  uint32_t bits = 0;
  for (uint8_t pin = 0; pin < kPins; ++pin) {
    if ((mask >> pin) & 1 && pinLevel(pin) == PinLevel::High) bits |= 1u << pin;
  }
  return bits;
}

// A write changes only the selected pins that are outputs.
void GpioPort::writeData(uint32_t offset, uint32_t value) {
  uint32_t mask = (offset >> 2) & dir_;
  data_ = (data_ & ~mask) | (value & mask);
}

// AFSEL, PUR, PDR and DEN bits of protected pins change only where CR allows.
uint32_t GpioPort::committed(uint32_t current, uint32_t value, const char* name) {
  uint32_t refused = (current ^ value) & ~cr_ & kPinMask;
  if (refused) {
    guestError(std::string(name) + " bits " + hex(refused) +
               " are protected until committed through LOCK and CR; they keep their value");
  }
  return (current & ~cr_) | (value & cr_);
}

// Each pin has one of 2, 4 or 8 mA: setting a pin's bit in one of DR2R, DR4R,
// DR8R clears it in the other two. Written zeros change nothing.
void GpioPort::selectDriveStrength(uint32_t& chosen, uint32_t pins) {
  dr2r_ &= ~pins;
  dr4r_ &= ~pins;
  dr8r_ &= ~pins;
  chosen |= pins;
}

bool GpioPort::routed(uint8_t pin, uint8_t function) const {
  uint32_t bit = 1u << pin;
  return (den_ & afsel_ & bit) && ((pctl_ >> (4 * pin)) & 0xF) == function;
}

PinLevel GpioPort::pinLevel(uint8_t pin) const {
  uint32_t bit = 1u << pin;
  std::optional<bool> driven;
  if (den_ & bit) {
    if (afsel_ & bit) {
      for (const Connection& out : outputs_[pin]) {
        if (routed(pin, out.function) && (!out.enable || out.enable->level())) {
          driven = out.wire->level();
          break;
        }
      }
    } else if (dir_ & bit) {
      driven = (data_ & bit) != 0;
    }
  }
  // An open-drain pad only ever pulls low.
  bool released = driven && *driven && (odr_ & bit);
  if (driven && !released) return *driven ? PinLevel::High : PinLevel::Low;
  if (external_[pin]) return *external_[pin] ? PinLevel::High : PinLevel::Low;
  if (pur_ & bit) return PinLevel::High;
  if (pdr_ & bit) return PinLevel::Low;
  return PinLevel::Floating;
}

// Brings the pins and the peripheral inputs up to date after any change. A
// change made from inside a listener runs as another pass of the outer call,
// so listeners see the changes in the order they happen.
void GpioPort::update() {
  if (updating_) {
    updateAgain_ = true;
    return;
  }
  updating_ = true;
  do {
    updateAgain_ = false;
    for (uint8_t pin = 0; pin < kPins; ++pin) {
      PinLevel now = pinLevel(pin);
      if (now == levels_[pin]) continue;
      levels_[pin] = now;
      if (onPinChange) onPinChange(pin, now);
    }
    const uint32_t inputs = digitalInputs();
    detectEdges(inputs_, inputs);
    inputs_ = inputs;
    updateIrq();
    const uint32_t alternate = den_ & afsel_;
    for (Connection& in : peripheralInputs_) {
      if (!((alternate >> in.pin) & 1) && !in.routed) continue;  // a GPIO pin, and it was before
      const bool nowRouted = routed(in.pin, in.function);
      if (nowRouted) in.wire->drive(levels_[in.pin] != PinLevel::Low);
      else if (in.routed) in.wire->drive(in.idle);
      in.routed = nowRouted;
    }
  } while (updateAgain_);
  updating_ = false;
}

uint32_t GpioPort::digitalInputs() const {
  uint32_t bits = 0;
  for (uint8_t pin = 0; pin < kPins; ++pin)
    if (levels_[pin] == PinLevel::High) bits |= 1u << pin;
  return bits & den_;
}

// Edge-sensitive pins (IS clear) latch the edge IBE (both) or IEV (rising
// when set, falling when clear) selects.
void GpioPort::detectEdges(uint32_t before, uint32_t after) {
  const uint32_t rising = ~before & after, falling = before & ~after;
  const uint32_t selected = (ibe_ & (rising | falling)) | (~ibe_ & iev_ & rising) | (~ibe_ & ~iev_ & falling);
  edgeStatus_ |= selected & ~is_ & kPinMask;
  if ((selected & ~is_ & adcctl_) && onAdcTrigger) onAdcTrigger();
}

// Level-sensitive pins (IS set) report while at the level IEV selects.
uint32_t GpioPort::levelStatus() const { return is_ & ((iev_ & inputs_) | (~iev_ & ~inputs_)) & kPinMask; }

uint8_t GpioPort::irqLines() const {
  const uint32_t mis = rawInterruptStatus() & im_;
  if (perPinInterrupts_ && !(si_ & SI_SUM)) return static_cast<uint8_t>(mis);
  return mis ? 1 : 0;
}

void GpioPort::updateIrq() {
  const uint8_t lines = irqLines(), changed = lines ^ irqLines_;
  irqLines_ = lines;
  if (!changed || !onIrqChange) return;
  for (uint8_t line = 0; line < kPins; ++line)
    if ((changed >> line) & 1) onIrqChange(line, (lines >> line) & 1);
}

void GpioPort::connectOutput(uint8_t pin, uint8_t function, Wire& source, Wire* enable) {
  checkPin(pin);
  outputs_[pin].push_back({pin, function, &source, false, enable});
  source.onChange([this](bool) { update(); });
  if (enable) enable->onChange([this](bool) { update(); });
  update();
}

void GpioPort::connectInput(uint8_t pin, uint8_t function, Wire& sink, bool idle) {
  checkPin(pin);
  peripheralInputs_.push_back({pin, function, &sink, false, nullptr, idle});
  update();
}

void GpioPort::driveExternal(uint8_t pin, std::optional<bool> level) {
  checkPin(pin);
  external_[pin] = level;
  update();
}

PinLevel GpioPort::level(uint8_t pin) const {
  checkPin(pin);
  return pinLevel(pin);
}

}  // namespace tm4c

namespace tm4c {

std::vector<Peripheral::RegisterName> GpioPort::registerNames() const {
  using namespace gpio;
  return {{"DATA", DATA_ALL}, {"DIR", DIR},     {"IS", IS},       {"IBE", IBE},     {"IEV", IEV},   {"IM", IM},
          {"RIS", RIS},       {"MIS", MIS},     {"ICR", ICR},     {"AFSEL", AFSEL}, {"DR2R", DR2R}, {"DR4R", DR4R},
          {"DR8R", DR8R},     {"ODR", ODR},     {"PUR", PUR},     {"PDR", PDR},     {"SLR", SLR},   {"DEN", DEN},
          {"LOCK", LOCK},     {"CR", CR},       {"AMSEL", AMSEL}, {"PCTL", PCTL},   {"ADCCTL", ADCCTL},
          {"DMACTL", DMACTL}, {"SI", SI},       {"DR12R", DR12R}, {"PP", PP},       {"PC", PC}};
}

}  // namespace tm4c
