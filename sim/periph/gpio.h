// One GPIO port of the TM4C1294NCPDT: eight pins, their direction, data,
// pad settings and the multiplexer that gives a pin to a peripheral.
//
// Register window: the port's base (A 0x40004000 ... H 0x40027000 and
// J 0x4003D000 on the APB, K 0x40061000 ... Q 0x40066000 on the AHB, as the
// board maps them), 0x1000 bytes.
// Interrupt: the port's GPIO interrupt (onIrqChange), high while MIS != 0.
// Ports P and Q have one interrupt per pin: with SI.SUM clear, pin n's
// interrupt is line n; with it set, every pin's is line 0 (the summary).
// Other ports have line 0 only.
// Pins: P<letter>0 to P<letter>7. A pin's level, in order of precedence:
//   - DEN and AFSEL, and PCTL selects a function connected with
//     connectOutput: that peripheral output's level;
//   - DEN, not AFSEL, and DIR: the pin's GPIODATA bit;
//   - else the outside world's drive (driveExternal), if any;
//   - else the pull-up (High) or the pull-down (Low), else Floating.
// An open-drain pin (ODR) driving 1 lets go of the pad instead, so the outside
// world or the pull decides its level.
// A peripheral input connected with connectInput sees the pin's level while
// the pin is routed to it (DEN, AFSEL, PCTL selects it), a floating pin
// reading high as an idle serial line; when not routed it sees its idle level
// (high unless connected with another, as the PWM fault inputs are low). An input
// the pin table offers on two pins (U2RX on PA6 and PD4) is driven only by
// the port whose pin is routed to it, and set high when that pin stops being
// routed.
//
// Interrupt detection sees the pin's digital input: its level with DEN set
// (a floating pin reads 0), 0 with DEN clear, whether the chip, a peripheral
// or the outside world drives it. An edge-sensitive pin (IS clear) latches
// RIS on the edge IBE/IEV select until ICR clears it; a level-sensitive pin's
// RIS follows the level IEV selects and cannot be cleared.
// Caveat: edges are seen at once, not through the chip's two-clock input
// synchroniser; reprogramming IS, IBE or IEV raises no spurious edge.
// ADC trigger: an edge event on a pin ADCCTL selects fires the ADCs' GPIO
// trigger (level-sensitive pins trigger nothing). AMSEL tells the ADCs whether
// an analog input's pin is in analog mode.
// Caveat: drive strength (DR2R/DR4R/DR8R/DR12R, PC), slew rate and
// hibernation wake are stored, not acted on; DMA triggers (DMACTL) are
// stored and, set, reported.
// Caveat: contention is not modelled: a pin the chip drives ignores the
// outside world's drive.
// Caveat: a floating input reads 0.
// Caveat: pins not bonded out on the 128-pin package behave as present.
//
// The port must not outlive the Wires connected to it, nor those Wires change
// after the port is gone: a Wire keeps the port's listener.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/peripheral.h"
#include "core/wire.h"

namespace tm4c {

namespace gpio {

// Register offsets.
constexpr uint32_t DATA = 0x000;  // 0x000-0x3FC: address bits 9:2 mask the pins
constexpr uint32_t DATA_ALL = 0x3FC;
constexpr uint32_t DIR = 0x400;     // direction, 1 = output
constexpr uint32_t IS = 0x404;      // interrupt sense, 1 = level
constexpr uint32_t IBE = 0x408;     // interrupt on both edges
constexpr uint32_t IEV = 0x40C;     // interrupt event, 1 = rising / high
constexpr uint32_t IM = 0x410;      // interrupt mask
constexpr uint32_t RIS = 0x414;     // raw interrupt status
constexpr uint32_t MIS = 0x418;     // masked interrupt status
constexpr uint32_t ICR = 0x41C;     // interrupt clear
constexpr uint32_t AFSEL = 0x420;   // alternate function select
constexpr uint32_t DR2R = 0x500;    // 2 mA drive
constexpr uint32_t DR4R = 0x504;    // 4 mA drive
constexpr uint32_t DR8R = 0x508;    // 8 mA drive
constexpr uint32_t ODR = 0x50C;     // open drain
constexpr uint32_t PUR = 0x510;     // pull-up
constexpr uint32_t PDR = 0x514;     // pull-down
constexpr uint32_t SLR = 0x518;     // slew rate control
constexpr uint32_t DEN = 0x51C;     // digital enable
constexpr uint32_t LOCK = 0x520;    // unlocks CR with LOCK_KEY
constexpr uint32_t CR = 0x524;      // commit: which AFSEL/PUR/PDR/DEN bits take writes
constexpr uint32_t AMSEL = 0x528;   // analog mode select
constexpr uint32_t PCTL = 0x52C;    // port control: 4-bit function per pin
constexpr uint32_t ADCCTL = 0x530;  // ADC trigger source
constexpr uint32_t DMACTL = 0x534;  // DMA trigger source
constexpr uint32_t SI = 0x538;      // select interrupt (per-pin interrupts)
constexpr uint32_t DR12R = 0x53C;   // 12 mA drive
constexpr uint32_t WAKEPEN = 0x540;   // wake pin enable
constexpr uint32_t WAKELVL = 0x544;   // wake level
constexpr uint32_t WAKESTAT = 0x548;  // wake status
constexpr uint32_t PP = 0xFC0;        // peripheral properties
constexpr uint32_t PC = 0xFC4;        // peripheral configuration
constexpr uint32_t PERIPHID4 = 0xFD0;  // PERIPHID4-7 at 0xFD0-0xFDC
constexpr uint32_t PERIPHID0 = 0xFE0;  // PERIPHID0-3 at 0xFE0-0xFEC
constexpr uint32_t PCELLID0 = 0xFF0;   // PCELLID0-3 at 0xFF0-0xFFC

constexpr uint32_t LOCK_KEY = 0x4C4F434B;  // "LOCK"
constexpr uint32_t LOCK_LOCKED = 1;        // LOCK reads 1 while CR is locked
constexpr uint32_t PP_EDE = 1u << 0;       // 12 mA extended drive available
constexpr uint32_t SI_SUM = 1u << 0;       // ports P and Q: every pin's interrupt on the summary line

// The GPIODATA view in which only the pins in `pins` are read and written.
constexpr uint32_t dataAddress(uint8_t pins) { return DATA + (uint32_t(pins) << 2); }
// A pin's function field in PCTL.
constexpr uint32_t pctlField(uint8_t pin, uint32_t function) { return (function & 0xF) << (4 * pin); }

}  // namespace gpio

enum class PinLevel : uint8_t { Low, High, Floating };

class GpioPort final : public Peripheral {
 public:
  static constexpr uint32_t kSize = 0x1000;
  static constexpr uint8_t kPins = 8;

  // `perPinInterrupts`: the port has an interrupt per pin (P and Q).
  GpioPort(char letter, uint32_t base, GuestErrors& errors, bool perPinInterrupts = false);

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;

  char letter() const { return letter_; }

  // A peripheral output (U0TX is PA1 function 1): drives the pin while routed.
  // With `enable`, the peripheral drives the pin only while it is high (a
  // timer's CCP pin is an output in PWM mode alone).
  void connectOutput(uint8_t pin, uint8_t function, Wire& source, Wire* enable = nullptr);
  // A peripheral input (U0RX is PA0 function 1): driven by the port.
  void connectInput(uint8_t pin, uint8_t function, Wire& sink, bool idle = true);
  // The outside world drives the pad; nullopt lets go of it.
  void driveExternal(uint8_t pin, std::optional<bool> level);

  PinLevel level(uint8_t pin) const;
  std::vector<RegisterName> registerNames() const override;

  // Called once for each pin whose level changed, after the change.
  std::function<void(uint8_t pin, PinLevel level)> onPinChange;
  // Called after a write that set pins up as outputs or gave them to a
  // peripheral (DEN with DIR or AFSEL), with those pins (bit n: pin n).
  std::function<void(uint8_t pins)> onConfigured;
  // Interrupt line `line` (0, or the pin on a port with per-pin interrupts
  // and SI.SUM clear) changed level.
  std::function<void(uint8_t line, bool level)> onIrqChange;
  // An edge event (as IS, IBE and IEV select) on a pin ADCCTL selects: the
  // ADCs' GPIO trigger.
  std::function<void()> onAdcTrigger;
  bool analogMode(uint8_t pin) const { return (amsel_ >> pin) & 1; }
  uint32_t rawInterruptStatus() const { return (edgeStatus_ & ~is_) | levelStatus(); }

 private:
  struct Connection {
    uint8_t pin;
    uint8_t function;
    Wire* wire;
    bool routed = false;  // an input: the port drove the wire at the last update
    const Wire* enable = nullptr;  // an output driving only while this is high
    bool idle = true;     // an input: its level while not routed
  };

  uint32_t readData(uint32_t offset) const;
  std::optional<uint32_t> registerValue(uint32_t offset) const;  // none: not a register
  void writeData(uint32_t offset, uint32_t value);
  uint32_t committed(uint32_t current, uint32_t value, const char* name);
  void selectDriveStrength(uint32_t& chosen, uint32_t pins);
  bool routed(uint8_t pin, uint8_t function) const;
  PinLevel pinLevel(uint8_t pin) const;
  void update();
  uint32_t configuredPins() const { return den_ & (dir_ | afsel_); }
  uint32_t digitalInputs() const;
  void detectEdges(uint32_t before, uint32_t after);
  uint32_t levelStatus() const;
  uint8_t irqLines() const;  // bit n: line n high
  void updateIrq();

  const char letter_;
  const uint8_t protectedPins_;  // pins whose AFSEL/PUR/PDR/DEN need CR
  const bool perPinInterrupts_;

  uint32_t data_ = 0;
  uint32_t dir_ = 0;
  uint32_t is_ = 0;
  uint32_t ibe_ = 0;
  uint32_t iev_ = 0;
  uint32_t im_ = 0;
  uint32_t edgeStatus_ = 0;  // RIS bits latched by edges, until ICR
  uint32_t inputs_ = 0;      // the digital inputs as interrupt detection last saw them
  uint8_t irqLines_ = 0;
  uint32_t afsel_ = 0;
  uint32_t dr2r_ = 0;
  uint32_t dr4r_ = 0;
  uint32_t dr8r_ = 0;
  uint32_t odr_ = 0;
  uint32_t pur_ = 0;
  uint32_t pdr_ = 0;
  uint32_t slr_ = 0;
  uint32_t den_ = 0;
  bool locked_ = true;
  uint32_t cr_ = 0;
  uint32_t amsel_ = 0;
  uint32_t pctl_ = 0;
  uint32_t adcctl_ = 0;
  uint32_t dmactl_ = 0;
  uint32_t si_ = 0;
  uint32_t dr12r_ = 0;
  uint32_t wakepen_ = 0;
  uint32_t wakelvl_ = 0;
  uint32_t pc_ = 0;

  std::array<std::vector<Connection>, kPins> outputs_;  // by pin: the functions that can drive it
  std::vector<Connection> peripheralInputs_;
  std::array<std::optional<bool>, kPins> external_{};
  std::array<PinLevel, kPins> levels_{};
  bool updating_ = false;
  bool updateAgain_ = false;
};

}  // namespace tm4c
