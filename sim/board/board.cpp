#include "board.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace tm4c {

namespace {

// The GPIO ports in the order of Board::ports_ (A-H, J-N, P, Q): the port's
// bit in RCGCGPIO is its index; its interrupt numbers, from the datasheet's
// interrupt table (ports P and Q: pin n's interrupt is the number plus n).
constexpr unsigned kGpioIrq[] = {0, 1, 2, 3, 4, 30, 31, 32, 51, 52, 53, 72, 73, 76, 84};

// UART n: its interrupt number and its receive and transmit pins, the second
// pair where the pin table offers another (port letter 0 for none).
struct UartPin {
  char port;
  uint8_t pin;
};
struct UartWiring {
  unsigned irq;
  UartPin rx, tx, otherRx, otherTx;
};
constexpr UartWiring kUartWiring[] = {
    {5, {'A', 0}, {'A', 1}, {0, 0}, {0, 0}},      {6, {'B', 0}, {'B', 1}, {0, 0}, {0, 0}},
    {33, {'A', 6}, {'A', 7}, {'D', 4}, {'D', 5}}, {56, {'A', 4}, {'A', 5}, {'J', 0}, {'J', 1}},
    {57, {'A', 2}, {'A', 3}, {'K', 0}, {'K', 1}}, {58, {'C', 6}, {'C', 7}, {0, 0}, {0, 0}},
    {59, {'P', 0}, {'P', 1}, {0, 0}, {0, 0}},     {60, {'C', 4}, {'C', 5}, {0, 0}, {0, 0}},
};
constexpr uint8_t kUartFunction = 1;  // PCTL function of every UnRx/UnTx pin above

// The AHB apertures of ports A-H and J: 4 KiB each from 0x40058000, in
// port order.
constexpr unsigned kPortsWithTwoApertures = 9;
constexpr uint32_t kGpioAhbBase = 0x40058000, kGpioWindow = 0x1000;

// SSI n: its interrupt number, PCTL function and pins (clock, frame signal,
// XDAT0 transmit, XDAT1 receive), from the datasheet's pin table.
struct SsiWiring {
  unsigned irq;
  uint8_t function;
  char port;
  uint8_t clk, fss, dat0, dat1;
};
constexpr SsiWiring kSsiWiring[] = {
    {7, 15, 'A', 2, 3, 4, 5},
    {34, 15, 'B', 5, 4, 0, 0},  // XDAT0/XDAT1 on PE4/PE5, below
    {54, 15, 'D', 3, 2, 1, 0},
    {55, 14, 'Q', 0, 1, 2, 3},
};
constexpr char kSsi1DataPort = 'E';
constexpr uint8_t kSsi1Dat0 = 4, kSsi1Dat1 = 5;

// I2C n: its interrupt number and its SCL and SDA pins, the second pair
// where the 128-pin package offers another (port letter 0 for none), from
// the datasheet's pin table: every I2C pin is function 2.
struct I2cPin {
  char port;
  uint8_t pin;
};
struct I2cWiring {
  unsigned irq;
  I2cPin scl, sda, otherScl, otherSda;
};
constexpr I2cWiring kI2cWiring[] = {
    {8, {'B', 2}, {'B', 3}, {0, 0}, {0, 0}},     {37, {'G', 0}, {'G', 1}, {0, 0}, {0, 0}},
    {61, {'L', 1}, {'L', 0}, {'N', 5}, {'N', 4}}, {62, {'K', 4}, {'K', 5}, {0, 0}, {0, 0}},
    {70, {'K', 6}, {'K', 7}, {0, 0}, {0, 0}},     {71, {'B', 0}, {'B', 1}, {'B', 4}, {'B', 5}},
    {102, {'A', 6}, {'A', 7}, {0, 0}, {0, 0}},    {103, {'D', 0}, {'D', 1}, {'A', 4}, {'A', 5}},
    {109, {'D', 2}, {'D', 3}, {'A', 2}, {'A', 3}}, {110, {'A', 0}, {'A', 1}, {0, 0}, {0, 0}},
};
constexpr uint8_t kI2cFunction = 2;

// Timer n's Timer A interrupt number; Timer B's is the next.
constexpr unsigned kTimerAIrq[] = {19, 21, 23, 35, 63, 65, 98, 100};
constexpr uint32_t kPeripheralSpaceBase = 0x40000000, kPeripheralSpaceSize = 0x05000000;
constexpr uint32_t kErasedPiece = 0x10000;
// Bit-band aliases: SRAM's 256 KiB, and the first 1 MiB of peripheral space.
constexpr uint32_t kSramBitBandAlias = 0x22000000;
constexpr uint32_t kPeripheralBitBandAlias = 0x42000000, kPeripheralBitBandSize = 0x00100000;
constexpr uint32_t kPrivatePeripheralBase = 0xE0000000, kPrivatePeripheralSize = 0x00100000;

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

}  // namespace

const char* resetCauseName(ResetCause cause) {
  switch (cause) {
    case ResetCause::Software: return "software (AIRCR.SYSRESETREQ)";
    case ResetCause::Watchdog0: return "watchdog 0";
    case ResetCause::Watchdog1: return "watchdog 1";
    case ResetCause::Debugger: return "debugger";
  }
  return "unknown";
}

const char* exceptionName(int exception) {
  switch (exception) {
    case 0: return "thread mode";
    case Nvic::kNmi: return "NMI";
    case Nvic::kHardFault: return "hard fault";
    case Nvic::kMemManage: return "memory management fault";
    case Nvic::kBusFault: return "bus fault";
    case Nvic::kUsageFault: return "usage fault";
    case Nvic::kSvCall: return "supervisor call";
    case Nvic::kPendSv: return "PendSV";
    case Nvic::kSysTick: return "SysTick";
    default: return exception >= 16 ? "device interrupt" : "reserved exception";
  }
}

Board::Board(const ElfImage& image, BoardConfig config) : image_(image) {
  cpu.setFastForward(config.fastForward);
  // Fast-forward lets the transmit lines' bit edges wait until something
  // looks; the processor looks at every peripheral access.
  scheduler.deferQuietEvents(config.fastForward);
  cpu.beforePeripheralAccess = [this](uint64_t cycle) { scheduler.catchUp(clock.timeOfCycle(cycle)); };
  cpu.symbolize = [this](uint32_t a) { return image_.symbolize(a); };
  scheduler.onEarlierEvent = [this](Picos t) { cpu.shortenSlice(clock.cycleAt(t)); };

  cpu.mapMemory(kFlashBase, kFlashSize, false, "flash");
  cpu.mapMemory(kSramBase, kSramSize, true, "SRAM");
  cpu.mapBitBand(kSramBitBandAlias, kSramBase, kSramSize, "SRAM bit-band alias");
  cpu.mapBitBand(kPeripheralBitBandAlias, kPeripheralSpaceBase, kPeripheralBitBandSize, "peripheral bit-band alias");
  cpu.mapPeripheral(sysctl);
  cpu.mapPeripheral(nvic);
  cpu.mapPeripheral(rom);
  // A call into the ROM faults at its first fetch there: say why.
  cpu.onExceptionEntry = [this](int exception, uint32_t returnAddress) {
    if (exception >= Nvic::kHardFault && exception <= Nvic::kUsageFault && returnAddress >= Rom::kBase &&
        returnAddress - Rom::kBase < Rom::kSize)
      guestError("ROM: call to " + hex32(returnAddress) + ": " + Rom::kAdvice);
  };
  cpu.mapPeripheral(flashCtl);
  sysctl.addTenant(flashCtl);
  flashCtl.onIrqChange = [this](bool level) { nvic.setIrqLine(kFlashIrq, level); };
  flashCtl.onBusy = [this](uint32_t from, uint32_t to, Picos until) { cpu.holdFetches(from, to, until); };
  cpu.mapPeripheral(eeprom, [this] { return sysctl.eepromClocked(); });
  eeprom.onDone = [this] { flashCtl.eepromDone(); };
  if (!config.eeprom.empty()) {
    if (config.eeprom.size() != eeprom::kBytes)
      throw std::invalid_argument("an EEPROM content of " + std::to_string(config.eeprom.size()) +
                                  " bytes; the EEPROM holds " + std::to_string(eeprom::kBytes));
    eeprom.load(config.eeprom);
  }
  // The fixture's serial lines idle high from power-up.
  portA.driveExternal(kUartWiring[0].rx.pin, true);
  portA.driveExternal(kUartWiring[2].rx.pin, true);
  for (unsigned i = 0; i < kGpioPorts; ++i) {
    GpioPort& port = *ports_[i];
    mapGpioPort(i);
    port.onIrqChange = [this, irq = kGpioIrq[i]](uint8_t line, bool level) { nvic.setIrqLine(irq + line, level); };
    wirePins(port);
  }
  for (unsigned n = 0; n < kUarts; ++n) wireUart(n);
  for (unsigned n = 0; n < kSsis; ++n) wireSsi(n);
  for (unsigned n = 0; n < kI2cs; ++n) wireI2c(n);
  cpu.mapPeripheral(hibernation, [this] { return sysctl.hibernationClocked(); });
  hibernation.onIrqChange = [this](bool level) { nvic.setIrqLine(kHibernationIrq, level); };
  for (unsigned n = 0; n < kTimers; ++n) {
    cpu.mapPeripheral(*timers_[n], [this, n] { return sysctl.timerClocked(n); });
    timers_[n]->onIrqChange = [this, irq = kTimerAIrq[n]](GpTimer::Half h, bool level) {
      nvic.setIrqLine(irq + h, level);
    };
  }
  // The daisy chain runs from Timer 0 to Timer 7, module to module.
  for (unsigned n = 0; n + 1 < kTimers; ++n) {
    timers_[n]->onChainTimeout = [next = timers_[n + 1]] { next->chainTrigger(); };
    timers_[n + 1]->chainInput = true;
  }
  // Both watchdogs share one interrupt line; either may be an NMI instead.
  auto watchdogLine = [this](bool) { nvic.setIrqLine(kWatchdogIrq, watchdog0.irq() || watchdog1.irq()); };
  const std::pair<Watchdog*, ResetCause> watchdogs[] = {{&watchdog0, ResetCause::Watchdog0},
                                                        {&watchdog1, ResetCause::Watchdog1}};
  for (unsigned n = 0; n < 2; ++n) {
    auto [dog, cause] = watchdogs[n];
    cpu.mapPeripheral(*dog, [this, n] { return sysctl.watchdogClocked(n); });
    dog->onIrqChange = watchdogLine;
    dog->onNmi = [this] { nvic.setPending(Nvic::kNmi); };
    dog->onReset = [this, cause = cause] { requestReset(cause); };
  }
  nvic.onSystemResetRequest = [this] { requestReset(ResetCause::Software); };
  wireAdcs();
  wirePwm();
  wireUdma();
  // A clock switch moves the counters' next events in time, not in counts.
  clock.onHzChange([this] {
    sysTick.clockChanged();
    for (GpTimer* t : timers_) t->clockChanged();
    watchdog0.clockChanged();
    pwm0.clockChanged();
  });
  cpu.mapUnmodelled(kPeripheralSpaceBase, kPeripheralSpaceSize, "peripheral space");
  cpu.mapUnmodelled(kPrivatePeripheralBase, kPrivatePeripheralSize, "private peripheral bus");

  nvic.connectSysTick(sysTick);
  sysTick.onInterrupt = [this] { nvic.setPending(Nvic::kSysTick); };

  fillSram(config.sramSeed);
  loadFlash(config.flash);
  loadImage(config.flash.empty());
  cpu.reset();
  if (cpu.state() == CortexM4::State::Halted) haltReport_ = "halted at reset: " + cpu.haltReason();
}

void Board::resetCore() {
  ++resets_;
  nvic.reset();
  sysTick.reset();
  cpu.reset();
  haltReport_.clear();
  if (cpu.state() == CortexM4::State::Halted) haltReport_ = "halted at reset: " + cpu.haltReason();
}

// A hash of the seed and the word's index (the "lowbias32" integer mixer):
// every byte of SRAM differs from its neighbours, and none is zero, so a
// variable the start-up forgets to clear reads non-zero.
uint8_t Board::sramPowerUpByte(uint32_t seed, uint32_t offset) {
  uint32_t x = seed ^ (offset / 4) * 0x9E3779B9u;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  const uint8_t byte = static_cast<uint8_t>(x >> (8 * (offset % 4)));
  return byte ? byte : 0xA5;
}

void Board::fillSram(uint32_t seed) {
  std::vector<uint8_t> pattern(kSramSize);
  for (uint32_t i = 0; i < kSramSize; ++i) pattern[i] = sramPowerUpByte(seed, i);
  cpu.writeMemory(kSramBase, pattern.data(), pattern.size());
}

void Board::loadFlash(const std::vector<uint8_t>& content) {
  if (content.empty()) {
    // Erased, a piece at a time: no second copy of the flash is held.
    const std::vector<uint8_t> erased(kErasedPiece, 0xFF);
    for (uint32_t at = 0; at < kFlashSize; at += kErasedPiece) cpu.writeMemory(kFlashBase + at, erased.data(), erased.size());
    return;
  }
  if (content.size() != kFlashSize)
    throw std::invalid_argument("a flash content of " + std::to_string(content.size()) + " bytes; the flash holds " +
                                std::to_string(kFlashSize));
  cpu.writeMemory(kFlashBase, content.data(), content.size());
}

std::vector<uint8_t> Board::flashContent() const {
  std::vector<uint8_t> content(kFlashSize);
  cpu.readMemory(kFlashBase, content.data(), content.size());
  return content;
}

void Board::loadImage(bool program) {
  bool flashSegment = false;
  std::vector<std::pair<uint32_t, uint32_t>> placed;
  auto within = [](uint64_t start, uint64_t size, uint32_t base, uint32_t length) {
    return start >= base && start + size <= uint64_t(base) + length;
  };
  for (const auto& seg : image_.segments()) {
    const uint64_t start = seg.loadAddress, end = start + seg.bytes.size();
    if (!seg.bytes.empty() && !within(start, seg.bytes.size(), kFlashBase, kFlashSize))
      throw ImageError("segment at " + hex32(seg.loadAddress) + " (" + std::to_string(seg.bytes.size()) +
                       " bytes) lies outside the 1 MiB flash at 0x00000000; link the image for the TM4C1294NCPDT");
    // Where the program uses the segment must be memory the chip has.
    if (!within(seg.runAddress, seg.memorySize, kFlashBase, kFlashSize) &&
        !within(seg.runAddress, seg.memorySize, kSramBase, kSramSize))
      throw ImageError("segment used at " + hex32(seg.runAddress) + " (" + std::to_string(seg.memorySize) +
                       " bytes) lies outside flash (0x00000000, 1 MiB) and SRAM (0x20000000, 256 KiB); link the "
                       "image for the TM4C1294NCPDT");
    if (seg.bytes.empty()) continue;  // nothing to program (stack, zero-initialised data)
    for (const auto& [s, e] : placed)
      if (start < e && s < end)
        throw ImageError("segments overlap in flash at " + hex32(static_cast<uint32_t>(std::max<uint64_t>(s, start))) +
                         "; the image's link layout is broken");
    placed.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(end));
    if (program) cpu.writeMemory(seg.loadAddress, seg.bytes.data(), seg.bytes.size());
    flashSegment = flashSegment || start == kFlashBase;
  }
  if (!flashSegment)
    throw ImageError("no segment loads at 0x00000000: the chip boots from the vector table there");
}

// Ports A-H and J answer at one of two apertures, as GPIOHBCTL selects; an
// access at the other is a bus fault. K-Q have only their AHB window.
void Board::mapGpioPort(unsigned i) {
  GpioPort& port = *ports_[i];
  auto clocked = [this, i] { return sysctl.gpioClocked(i); };
  if (i >= kPortsWithTwoApertures) {
    cpu.mapPeripheral(port, clocked);
    return;
  }
  const std::string name = port.name();
  const uint32_t ahb = kGpioAhbBase + i * kGpioWindow;
  char apbText[16], ahbText[16];
  std::snprintf(apbText, sizeof apbText, "0x%08X", port.base());
  std::snprintf(ahbText, sizeof ahbText, "0x%08X", ahb);
  cpu.mapPeripheral(port, clocked, [this, i, name, ahb = std::string(ahbText)] {
    return sysctl.gpioOnAhb(i) ? name + " is on the AHB (GPIOHBCTL bit " + std::to_string(i) + " set): reach it at " + ahb
                               : std::string();
  });
  cpu.mapPeripheralAt(port, ahb, clocked, [this, i, name, apb = std::string(apbText)] {
    return sysctl.gpioOnAhb(i) ? std::string()
                               : name + " is on the APB (GPIOHBCTL bit " + std::to_string(i) + " clear): reach it at " + apb +
                                     ", or set the bit first";
  });
}

void Board::wireSsi(unsigned n) {
  Ssi& s = *ssis_[n];
  const SsiWiring& w = kSsiWiring[n];
  cpu.mapPeripheral(s, [this, n] { return sysctl.ssiClocked(n); });
  s.onIrqChange = [this, irq = w.irq](bool level) { nvic.setIrqLine(irq, level); };
  GpioPort& control = *portOf(w.port);
  GpioPort& data = n == 1 ? *portOf(kSsi1DataPort) : control;
  const uint8_t dat0 = n == 1 ? kSsi1Dat0 : w.dat0, dat1 = n == 1 ? kSsi1Dat1 : w.dat1;
  control.connectOutput(w.clk, w.function, s.clk());
  control.connectOutput(w.fss, w.function, s.fss());
  data.connectOutput(dat0, w.function, s.dat0());
  data.connectInput(dat1, w.function, s.dat1());
  s.deviceOut().onChange([&s, &data, dat1](bool level) {
    if (s.deviceAnswer) data.driveExternal(dat1, level);
  });
}

void Board::attachSsiDevice(unsigned n, std::function<uint16_t(unsigned bits)> answer) {
  Ssi& s = ssi(n);
  s.deviceAnswer = std::move(answer);
  const uint8_t dat1 = n == 1 ? kSsi1Dat1 : kSsiWiring[n].dat1;
  portOf(n == 1 ? kSsi1DataPort : kSsiWiring[n].port)->driveExternal(dat1, s.deviceOut().level());
}

void Board::wireI2c(unsigned n) {
  I2c& bus = *i2cs_[n];
  const I2cWiring& w = kI2cWiring[n];
  cpu.mapPeripheral(bus, [this, n] { return sysctl.i2cClocked(n); });
  bus.onIrqChange = [this, irq = w.irq](bool level) { nvic.setIrqLine(irq, level); };
  for (const auto& [scl, sda] : {std::pair(w.scl, w.sda), std::pair(w.otherScl, w.otherSda)}) {
    if (!scl.port) continue;
    portOf(scl.port)->connectOutput(scl.pin, kI2cFunction, bus.scl());
    portOf(scl.port)->connectInput(scl.pin, kI2cFunction, bus.sclIn());
    portOf(sda.port)->connectOutput(sda.pin, kI2cFunction, bus.sda());
    portOf(sda.port)->connectInput(sda.pin, kI2cFunction, bus.sdaIn());
  }
  bus.deviceSda().onChange([&bus, port = portOf(w.sda.port), pin = w.sda.pin](bool level) {
    if (bus.hasDevices()) port->driveExternal(pin, level);
  });
}

void Board::attachI2cDevice(unsigned n, I2cDevice& device) {
  I2c& bus = i2c(n);
  bus.attach(device);
  const I2cWiring& w = kI2cWiring[n];
  portOf(w.scl.port)->driveExternal(w.scl.pin, true);
  portOf(w.sda.port)->driveExternal(w.sda.pin, bus.deviceSda().level());
}

std::string Board::i2cSclPin(unsigned n) {
  return std::string("P") + kI2cWiring[n].scl.port + std::to_string(kI2cWiring[n].scl.pin);
}

std::string Board::i2cSdaPin(unsigned n) {
  return std::string("P") + kI2cWiring[n].sda.port + std::to_string(kI2cWiring[n].sda.pin);
}

void Board::wireUart(unsigned n) {
  Uart& u = *uarts_[n];
  const UartWiring& w = kUartWiring[n];
  cpu.mapPeripheral(u, [this, n] { return sysctl.uartClocked(n); });
  u.onIrqChange = [this, irq = w.irq](bool level) { nvic.setIrqLine(irq, level); };
  for (const auto& [rx, tx] : {std::pair(w.rx, w.tx), std::pair(w.otherRx, w.otherTx)}) {
    if (!rx.port) continue;
    portOf(rx.port)->connectInput(rx.pin, kUartFunction, u.rx());
    portOf(tx.port)->connectOutput(tx.pin, kUartFunction, u.tx());
  }
  uartRxLines[n].onChange([port = portOf(w.rx.port), pin = w.rx.pin](bool level) { port->driveExternal(pin, level); });
}

// The UARTs' and SSIs' receive and transmit requests and the ADC
// sequencers', at the channels and DMACHMAPn encodings of the datasheet's
// channel assignment table.
void Board::wireUdma() {
  struct UartChannel {
    uint8_t uart, channel, encoding;
    bool transmit;
  };
  static constexpr UartChannel kUartChannels[] = {
      {0, 8, 0, false},  {0, 9, 0, true},   {1, 22, 0, false}, {1, 23, 0, true},  {1, 8, 1, false},
      {1, 9, 1, true},   {2, 0, 1, false},  {2, 1, 1, true},   {2, 12, 1, false}, {2, 13, 1, true},
      {3, 16, 2, false}, {3, 17, 2, true},  {4, 18, 2, false}, {4, 19, 2, true},  {5, 6, 2, false},
      {5, 7, 2, true},   {6, 10, 2, false}, {6, 11, 2, true},  {7, 20, 2, false}, {7, 21, 2, true},
  };
  cpu.mapPeripheral(udma, [this] { return sysctl.dmaClocked(); });
  udma.onSoftwareDone = [this] { nvic.setPending(16 + kUdmaSoftwareIrq); };
  udma.onErrorIrq = [this](bool level) { nvic.setIrqLine(kUdmaErrorIrq, level); };
  for (const UartChannel& c : kUartChannels) {
    Uart& u = *uarts_[c.uart];
    const std::string name = u.name() + (c.transmit ? " TX" : " RX");
    udma.connect(c.channel, c.encoding,
                 {name, [&u, tx = c.transmit] {
                    const Uart::DmaRequest r = u.dmaRequest(tx);
                    return Udma::Request{r.single, r.burst};
                  },
                  [&u, tx = c.transmit] { u.dmaDone(tx); }});
  }
  for (Uart* u : uarts_) u->onDmaRequestChange = [this] { udma.requestsChanged(); };

  struct SsiChannel {
    uint8_t ssi, channel, encoding;
    bool transmit;
  };
  static constexpr SsiChannel kSsiChannels[] = {
      {0, 10, 0, false}, {0, 11, 0, true},  {1, 24, 0, false}, {1, 25, 0, true},  {1, 10, 1, false},
      {1, 11, 1, true},  {2, 12, 2, false}, {2, 13, 2, true},  {3, 14, 2, false}, {3, 15, 2, true},
  };
  for (const SsiChannel& c : kSsiChannels) {
    Ssi& s = *ssis_[c.ssi];
    const std::string name = s.name() + (c.transmit ? " TX" : " RX");
    udma.connect(c.channel, c.encoding,
                 {name, [&s, tx = c.transmit] {
                    const Ssi::DmaRequest r = s.dmaRequest(tx);
                    return Udma::Request{r.single, r.burst};
                  },
                  [&s, tx = c.transmit] { s.dmaDone(tx); }});
  }
  for (Ssi* s : ssis_) s->onDmaRequestChange = [this] { udma.requestsChanged(); };

  // ADC0's sequencers 0-3 on channels 14-17 (encoding 0), ADC1's on 24-27
  // (encoding 1).
  struct AdcChannels {
    Adc& adc;
    uint8_t first, encoding;
  };
  for (const AdcChannels& a : {AdcChannels{adc0, 14, 0}, AdcChannels{adc1, 24, 1}}) {
    for (unsigned n = 0; n < Adc::kSequencers; ++n) {
      Adc& adc = a.adc;
      udma.connect(a.first + n, a.encoding,
                   {adc.name() + " SS" + std::to_string(n),
                    [&adc, n] {
                      const Adc::DmaRequest r = adc.dmaRequest(n);
                      return Udma::Request{r.single, r.burst};
                    },
                    [&adc, n] { adc.dmaDone(n); }});
    }
    a.adc.onDmaRequestChange = [this] { udma.requestsChanged(); };
  }
}

std::string Board::uartRxPin(unsigned n) {
  const UartPin& rx = kUartWiring[n].rx;
  return std::string("P") + rx.port + std::to_string(rx.pin);
}

void Board::wirePins(GpioPort& port) {
  // Names made once: pin changes are frequent.
  std::array<std::string, 8> names;
  for (uint8_t pin = 0; pin < names.size(); ++pin) names[pin] = std::string("P") + port.letter() + std::to_string(pin);
  port.onPinChange = [this, names, &port](uint8_t pin, PinLevel level) {
    pendingPinChanges_.push_back(PinChange{scheduler.now(), pinChangeOrder_++, names[pin & 7], level, false});
    if (stopPin_.port == port.letter() && stopPin_.index == (pin & 7)) requestStop();
  };
  port.onConfigured = [this, names, &port](uint8_t pins) {
    if (configuredListeners_.empty()) return;
    for (uint8_t pin = 0; pin < names.size(); ++pin)
      if (pins & (1u << pin))
        pendingPinChanges_.push_back(PinChange{scheduler.now(), pinChangeOrder_++, names[pin], port.level(pin), true});
  };
}

namespace {

// How many pins of each port (in the order of Board::kPortLetters) the
// 128-pin package brings out: pins 0 to n-1.
constexpr unsigned kPinsBondedOut[] = {8, 6, 8, 8, 6, 5, 2, 4, 2, 8, 8, 8, 6, 6, 5};
static_assert(sizeof kPinsBondedOut / sizeof kPinsBondedOut[0] == Board::kGpioPorts, "one count per port");

}  // namespace

bool Board::hasPin(char port, unsigned index) {
  for (unsigned i = 0; i < kGpioPorts; ++i)
    if (kPortLetters[i] == port) return index < kPinsBondedOut[i];
  return false;
}

const std::vector<std::string>& Board::pinNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (unsigned i = 0; i < kGpioPorts; ++i)
      for (unsigned pin = 0; pin < kPinsBondedOut[i]; ++pin)
        all.push_back(std::string("P") + kPortLetters[i] + std::to_string(pin));
    return all;
  }();
  return names;
}

GpioPort* Board::portOf(char letter) {
  for (GpioPort* port : ports_)
    if (port->letter() == letter) return port;
  return nullptr;
}

std::vector<Peripheral*> Board::peripherals() {
  std::vector<Peripheral*> all{&sysctl, &nvic, &sysTick, &flashCtl, &eeprom};
  all.insert(all.end(), ports_.begin(), ports_.end());
  all.insert(all.end(), uarts_.begin(), uarts_.end());
  all.insert(all.end(), timers_.begin(), timers_.end());
  all.push_back(&watchdog0);
  all.push_back(&watchdog1);
  all.push_back(&pwm0);
  all.push_back(&adc0);
  all.push_back(&adc1);
  all.insert(all.end(), ssis_.begin(), ssis_.end());
  all.insert(all.end(), i2cs_.begin(), i2cs_.end());
  all.push_back(&hibernation);
  all.push_back(&udma);
  return all;
}

const GpioPort* Board::portOf(char letter) const { return const_cast<Board*>(this)->portOf(letter); }

PinLevel Board::pin(const std::string& name) const {
  const GpioPort* port = name.size() >= 3 && name[0] == 'P' ? portOf(name[1]) : nullptr;
  if (!port) throw std::invalid_argument("no modelled pin named " + name);
  int n = std::stoi(name.substr(2));
  if (n < 0 || n > 7) throw std::invalid_argument("no modelled pin named " + name);
  return port->level(static_cast<uint8_t>(n));
}

void Board::runUntil(Picos end) {
  stopRequested_ = false;
  while (!halted() && clock.now() < end && !stopRequested_) {
    scheduler.runDue(clock.now());
    takePendingReset();
    deliverPinChanges(clock.now());
    // An event just run may have asked for the stop.
    if (stopRequested_) break;
    const Picos next = std::min(scheduler.nextDue(), end);
    CortexM4::State state = cpu.run(clock.cycleAt(next));
    if (state == CortexM4::State::Breakpoint || state == CortexM4::State::Watchpoint ||
        state == CortexM4::State::FaultEntry)
      break;
    noteHalt(state);
    if (halted() && waitForWatchdogReset(end)) takePendingReset();
  }
  if (!halted()) {
    scheduler.runDue(clock.now());
    takePendingReset();
  }
  deliverPinChanges(clock.now());
}

// ADC n's sequencers' interrupts, from the datasheet's interrupt table; the
// timers' and the GPIO pins' ADC triggers reach both modules.
void Board::wireAdcs() {
  constexpr unsigned kAdcIrq[] = {14, 46};
  Adc* adcs[] = {&adc0, &adc1};
  for (unsigned n = 0; n < 2; ++n) {
    cpu.mapPeripheral(*adcs[n], [this, n] { return sysctl.adcClocked(n); });
    adcs[n]->onIrqChange = [this, irq = kAdcIrq[n]](unsigned sequencer, bool level) {
      nvic.setIrqLine(irq + sequencer, level);
    };
    adcs[n]->pinIsAnalog = [this](unsigned channel) {
      const AnalogInputs::Pin p = AnalogInputs::pinOf(channel);
      return portOf(p.port)->analogMode(static_cast<uint8_t>(p.index));
    };
  }
  wireTimerPins();
  for (GpTimer* t : timers_)
    t->onAdcTrigger = [this] {
      adc0.trigger(Adc::Trigger::Timer);
      adc1.trigger(Adc::Trigger::Timer);
    };
  for (GpioPort* port : ports_)
    port->onAdcTrigger = [this] {
      adc0.trigger(Adc::Trigger::Gpio);
      adc1.trigger(Adc::Trigger::Gpio);
    };
}

// The timers' capture/compare pins, function 3 of the datasheet's pin table:
// Timer n's TnCCP0 (Timer A) and TnCCP1 (Timer B), each on two or three pins.
void Board::wireTimerPins() {
  struct CcpPins {
    const char* ccp0;
    const char* ccp1;
  };
  constexpr uint8_t kCcpFunction = 3;
  constexpr CcpPins kCcpPins[] = {{"A0 D0 L4", "A1 D1 L5"}, {"A2 D2 L6", "A3 D3 L7"}, {"A4 M0", "A5 M1"},
                                  {"A6 D4 M2", "A7 D5 M3"}, {"B0 D6 M4", "B1 D7 M5"}, {"B2 M6", "B3 M7"}};
  for (unsigned n = 0; n < sizeof kCcpPins / sizeof kCcpPins[0]; ++n) {
    for (GpTimer::Half h : {GpTimer::A, GpTimer::B}) {
      const std::string pins = h == GpTimer::A ? kCcpPins[n].ccp0 : kCcpPins[n].ccp1;
      for (size_t at = 0; at + 1 < pins.size(); at += 3) {
        GpioPort& port = *portOf(pins[at]);
        const uint8_t pin = static_cast<uint8_t>(pins[at + 1] - '0');
        GpTimer& t = *timers_[n];
        port.connectInput(pin, kCcpFunction, t.ccpInput(h));
        port.connectOutput(pin, kCcpFunction, t.ccpOutput(h), &t.ccpDriving(h));
      }
    }
  }
}

// PWM0's generators' and fault interrupts, its outputs' pins (function 6):
// M0PWM0-3 PF0-PF3, M0PWM4-5 PG0-PG1, M0PWM6-7 PK4-PK5, and its fault
// inputs' pins (function 6): M0FAULT0 PF4, M0FAULT1-2 PK6-PK7, M0FAULT3 PL0.
void Board::wirePwm() {
  static constexpr unsigned kPwmIrq[] = {10, 11, 12, 43};
  constexpr unsigned kPwmFaultIrq = 9;
  constexpr uint8_t kPwmFunction = 6;
  constexpr UartPin kPwmPins[] = {{'F', 0}, {'F', 1}, {'F', 2}, {'F', 3}, {'G', 0}, {'G', 1}, {'K', 4}, {'K', 5}};
  constexpr UartPin kFaultPins[] = {{'F', 4}, {'K', 6}, {'K', 7}, {'L', 0}};
  cpu.mapPeripheral(pwm0, [this] { return sysctl.pwmClocked(); });
  pwm0.onIrqChange = [this](unsigned generator, bool level) { nvic.setIrqLine(kPwmIrq[generator], level); };
  pwm0.onFaultIrqChange = [this](bool level) { nvic.setIrqLine(kPwmFaultIrq, level); };
  for (unsigned k = 0; k < Pwm::kOutputs; ++k)
    portOf(kPwmPins[k].port)->connectOutput(kPwmPins[k].pin, kPwmFunction, pwm0.output(k));
  for (unsigned k = 0; k < Pwm::kGenerators; ++k)
    portOf(kFaultPins[k].port)->connectInput(kFaultPins[k].pin, kPwmFunction, pwm0.faultInput(k), false);
}

uint64_t Board::adcClockHz(uint32_t cc) const {
  switch (cc & adc::CC_CS_M) {
    case adc::CC_CS_SYSPLL:
      if (auto vco = sysctl.pllVcoHzInUse()) return *vco / (((cc & adc::CC_CLKDIV_M) >> adc::CC_CLKDIV_S) + 1);
      return clock.hz();
    case adc::CC_CS_PIOSC: return SysCtl::kPioscHz;
    case adc::CC_CS_MOSC: return sysctl.moscHz();
    default: return 0;
  }
}

void Board::setAnalog(const std::string& name, double volts) { setAnalogAt(name, volts, now()); }

void Board::setAnalogAt(const std::string& name, double volts, Picos at) {
  const auto channel = AnalogInputs::channelOf(name);
  if (!channel) throw std::invalid_argument(name + " has no analog input (AIN0-19 are on PE0-5, PD0-7, PB4-5, PK0-3)");
  if (at <= now()) {
    analog.setVolts(*channel, volts);
    return;
  }
  // Quiet: only a conversion sees it, and conversions are events of their own.
  scheduler.atQuietly(at, [this, c = *channel, volts] { analog.setVolts(c, volts); });
}

void Board::requestReset(ResetCause cause) {
  if (!pendingReset_) pendingReset_ = cause;
  cpu.shortenSlice(0);
}

void Board::takePendingReset() {
  if (pendingReset_) resetChip(*pendingReset_);
}

// A firmware parked in a fault handler is what a watchdog is for: the chip
// resets at the second time-out and the run goes on.
bool Board::waitForWatchdogReset(Picos end) {
  if (!watchdog0.armedToReset() && !watchdog1.armedToReset()) return false;
  runPeripheralsUntil(end, [this] { return pendingReset_.has_value(); });
  return pendingReset_.has_value();
}

void Board::runPeripheralsUntil(Picos limit, const std::function<bool()>& done) {
  for (;;) {
    scheduler.runDue(clock.now());
    deliverPinChanges(clock.now());
    if (done()) return;
    const Picos next = std::min(scheduler.nextDue(), limit);
    if (next == kNever || next <= clock.now()) return;
    clock.advance(clock.cycleAt(next) - clock.cycles());
  }
}

bool Board::uartsSending() const {
  return std::any_of(uarts_.begin(), uarts_.end(), [](const Uart* u) { return u->sending(); });
}

void Board::noteHalt(CortexM4::State state) {
  if (state == CortexM4::State::Halted) {
    haltReport_ = "processor halted: " + cpu.haltReason() + " (PC " + hex32(cpu.pc()) + ", " +
                  image_.describe(cpu.pc()) + ")";
  } else if (state == CortexM4::State::Parked && cpu.currentException() != 0) {
    const int e = cpu.currentException();
    const uint32_t pc = cpu.blockStart();
    const auto where = image_.sourceLine(pc);
    haltReport_ = "halted in " + image_.symbolize(pc) + " (exception " + std::to_string(e) + ", " +
                  exceptionName(e) + (e >= 16 ? ", IRQ " + std::to_string(e - 16) : std::string()) +
                  "), PC " + hex32(pc) + (where ? " at " + where->brief() : std::string());
  }
}

CortexM4::State Board::step() {
  if (halted()) return cpu.state();
  scheduler.runDue(clock.now());
  deliverPinChanges(clock.now());
  const CortexM4::State state = cpu.step();
  noteHalt(state);
  scheduler.runDue(clock.now());
  takePendingReset();
  deliverPinChanges(clock.now());
  return state;
}

void Board::requestStop() {
  stopRequested_ = true;
  cpu.shortenSlice(0);
}

void Board::resetChip(ResetCause cause) {
  ++resets_;
  pendingReset_.reset();
  deliverPinChanges(clock.now());
  for (const auto& listener : resetListeners_) listener(clock.now(), cause);
  static constexpr uint32_t kRescBit[] = {sysctl::RESC_SW, sysctl::RESC_WDT0, sysctl::RESC_WDT1, sysctl::RESC_SW};
  for (Peripheral* p : peripherals()) {
    if (p == &sysctl) sysctl.resetFor(kRescBit[static_cast<size_t>(cause)]);
    else p->reset();
  }
  cpu.resetSpecialRegisters();
  cpu.reset();
  haltReport_.clear();
  if (cpu.state() == CortexM4::State::Halted) haltReport_ = "halted at reset: " + cpu.haltReason();
  deliverPinChanges(clock.now());
}

void Board::deliverPinChanges(Picos upTo) {
  if (pendingPinChanges_.empty()) return;
  std::sort(pendingPinChanges_.begin(), pendingPinChanges_.end(), [](const PinChange& a, const PinChange& b) {
    return a.time != b.time ? a.time < b.time : a.order < b.order;
  });
  size_t n = 0;
  while (n < pendingPinChanges_.size() && pendingPinChanges_[n].time <= upTo) ++n;
  for (size_t i = 0; i < n; ++i) {
    const PinChange& c = pendingPinChanges_[i];
    for (auto& listener : c.configured ? configuredListeners_ : pinListeners_) listener(c.time, c.pin, c.level);
  }
  pendingPinChanges_.erase(pendingPinChanges_.begin(), pendingPinChanges_.begin() + static_cast<long>(n));
}

bool Board::runToAddress(uint32_t address, Picos limit) {
  cpu.setBreakpoint(address);
  runUntil(limit);
  const bool hit = cpu.state() == CortexM4::State::Breakpoint && cpu.pc() == address;
  cpu.clearBreakpoint(address);
  return hit;
}

std::optional<Board::Register> Board::findRegister(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return std::nullopt;
  for (Peripheral* p : peripherals()) {
    if (name.compare(0, dot, p->name()) != 0 || p->name().size() != dot) continue;
    for (const Peripheral::RegisterName& r : p->registerNames())
      if (name.compare(dot + 1, std::string::npos, r.name) == 0) return Register{p, r.offset};
  }
  return std::nullopt;
}

uint32_t Board::address(const std::string& symbol) const {
  auto s = image_.symbol(symbol);
  if (!s) throw std::invalid_argument("the image has no symbol " + symbol);
  return s->address;
}

uint8_t Board::read8(uint32_t address) const {
  uint8_t v = 0;
  cpu.readMemory(address, &v, 1);
  return v;
}

uint32_t Board::read32(uint32_t address) const {
  uint32_t v = 0;
  cpu.readMemory(address, &v, 4);
  return v;
}

void Board::write8(uint32_t address, uint8_t value) { cpu.writeMemory(address, &value, 1); }
void Board::write32(uint32_t address, uint32_t value) { cpu.writeMemory(address, &value, 4); }

namespace {

size_t reportHash(size_t key, uint32_t pc) { return key ^ (size_t(pc) * 0x9E3779B97F4A7C15ull); }

}  // namespace

Board::DistinctReport* Board::findReport(size_t hash, const void* site, const std::string* message, uint32_t pc) {
  for (auto [at, end] = distinctByHash_.equal_range(hash); at != end; ++at) {
    DistinctReport& r = distinctGuestErrors_[at->second];
    if (r.pc == pc && r.site == site && (site || r.message == *message)) return &r;
  }
  return nullptr;
}

void Board::addReport(size_t hash, const void* site, const std::string& message, uint32_t pc, uint32_t address) {
  if (distinctGuestErrors_.size() >= kDistinctGuestErrors) {
    ++untrackedGuestErrors_;
    return;
  }
  std::string line = message + " [PC " + hex32(pc) + ", " + image_.describe(pc) + "]";
  distinctByHash_.emplace(hash, distinctGuestErrors_.size());
  distinctGuestErrors_.push_back(DistinctReport{site, site ? std::string() : message, pc, line, 1, address, address});
  if (guestErrors_.size() < kKeptGuestErrors) guestErrors_.push_back(line);
  if (onGuestError) onGuestError(line);
}

void Board::guestError(const std::string& message) {
  ++guestErrorCount_;
  const uint32_t pc = cpu.pc();
  const size_t hash = reportHash(std::hash<std::string_view>()(message), pc);
  if (DistinctReport* r = findReport(hash, nullptr, &message, pc)) {
    ++r->count;
    return;
  }
  addReport(hash, nullptr, message, pc, 0);
}

bool Board::repeated(const void* site, uint32_t address) {
  const uint32_t pc = cpu.pc();
  DistinctReport* r = findReport(reportHash(std::hash<const void*>()(site), pc), site, nullptr, pc);
  if (!r && distinctGuestErrors_.size() < kDistinctGuestErrors) return false;
  ++guestErrorCount_;
  if (!r) {
    ++untrackedGuestErrors_;
    return true;
  }
  ++r->count;
  r->lowest = std::min(r->lowest, address);
  r->highest = std::max(r->highest, address);
  return true;
}

void Board::guestErrorAt(const void* site, uint32_t address, const std::string& message) {
  if (repeated(site, address)) return;
  ++guestErrorCount_;
  const uint32_t pc = cpu.pc();
  addReport(reportHash(std::hash<const void*>()(site), pc), site, message, pc, address);
}

std::vector<Board::RepeatedReport> Board::repeatedGuestErrors() const {
  std::vector<RepeatedReport> result;
  for (const auto& r : distinctGuestErrors_)
    if (r.count > 1) result.push_back(RepeatedReport{r.line, r.count, r.lowest, r.highest});
  return result;
}

}  // namespace tm4c
