// The PWM module PWM0 of the TM4C1294NCPDT (datasheet chapter "Pulse Width
// Modulator"): four generators, each a 16-bit counter with two comparators
// making the signals pwmA and pwmB, a dead-band generator, the fault inputs,
// and the outputs M0PWM0-7 on their pins.
//
// Register window: 0x40028000, 4 KiB.
// Interrupts: generator 0-3 (onIrqChange(n, level), high while the
// generator's masked status is set): IRQ 10, 11, 12, 43. The fault
// interrupt (onFaultIrqChange(level), high while ISC has an INTFAULT bit):
// IRQ 9.
// Pins (function 6): M0PWM0 PF0, M0PWM1 PF1, M0PWM2 PF2, M0PWM3 PF3,
// M0PWM4 PG0, M0PWM5 PG1, M0PWM6 PK4, M0PWM7 PK5 (output(n)); M0FAULT0 PF4,
// M0FAULT1 PK6, M0FAULT2 PK7, M0FAULT3 PL0 (faultInput(n), low unrouted).
//
// The PWM clock is the system clock, or divided by 2, 4, ... 64 with
// CC.USEPWM and CC.PWMDIV. A generator counts from the clock its CTL.ENABLE
// is set: counting down (CTL.MODE 0) from LOAD to 0, LOAD + 1 clocks a
// period; up and down (MODE 1) from 0 to LOAD and back, 2 x LOAD clocks.
// At each count the actions GENA/GENB give for the events that fall there
// (zero, load, CMPA or CMPB met counting up or down; 0 nothing, 1 invert,
// 2 low, 3 high) change pwmA/pwmB; those events set the generator's RIS
// bits and, where INTEN has them, its interrupt. LOAD, CMPA and CMPB take
// effect at the start of the next period (the counter at 0), as after
// reset (the locally synchronised update). With DBCTL.ENABLE, output 2n is
// pwmA with each rising edge delayed DBRISE clocks and output 2n+1 its
// complement with each rising edge delayed DBFALL clocks.
//
// Faults: input k is asserted while its level differs from FLTSEN bit k
// (0 active high, 1 active low). Generator n's fault condition is input 0
// (CTL.FLTSRC clear) or any input FLTSRC0 selects (FLTSRC set), at once.
// With CTL.LATCH clear the condition lasts while the input is asserted and
// RIS.INTFAULTn shows it; with LATCH set RIS.INTFAULTn is the condition,
// set on assertion and held until ISC.INTFAULTn is written 1 with no input
// asserted. FLTSTAT0 shows the inputs asserted (LATCH set: since last
// cleared by writing 1); STATUS bit n the condition. During the condition
// the outputs FAULT selects take their FAULTVAL bit; the counter runs on.
// Then ENABLE passes an output (held low otherwise) and INVERT inverts it.
//
// Caveat: the digital comparator fault sources (FLTSRC1), the minimum fault
// period (MINFLTPER), global synchronisation (CTL, SYNC, ENUPD, the
// GLOBALSYNC and immediate update modes) and the ADC triggers are not
// modelled; using one is reported. The counter reads as of the last event
// (COUNT is not exact between events).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/peripheral.h"
#include "core/scheduler.h"
#include "core/wire.h"

namespace tm4c {

namespace pwm {

// Module registers.
constexpr uint32_t CTL = 0x000;
constexpr uint32_t SYNC = 0x004;
constexpr uint32_t ENABLE = 0x008;
constexpr uint32_t INVERT = 0x00C;
constexpr uint32_t FAULT = 0x010;
constexpr uint32_t INTEN = 0x014;
constexpr uint32_t RIS = 0x018;
constexpr uint32_t ISC = 0x01C;
constexpr uint32_t STATUS = 0x020;
constexpr uint32_t FAULTVAL = 0x024;
constexpr uint32_t ENUPD = 0x028;
constexpr uint32_t PP = 0xFC0;
constexpr uint32_t CC = 0xFC8;
// Generator n's block at GEN_BASE + n * GEN_STRIDE, these offsets within it.
constexpr uint32_t GEN_BASE = 0x040;
constexpr uint32_t GEN_STRIDE = 0x040;
constexpr uint32_t GEN_CTL = 0x00;
constexpr uint32_t GEN_INTEN = 0x04;
constexpr uint32_t GEN_RIS = 0x08;
constexpr uint32_t GEN_ISC = 0x0C;
constexpr uint32_t GEN_LOAD = 0x10;
constexpr uint32_t GEN_COUNT = 0x14;
constexpr uint32_t GEN_CMPA = 0x18;
constexpr uint32_t GEN_CMPB = 0x1C;
constexpr uint32_t GEN_GENA = 0x20;
constexpr uint32_t GEN_GENB = 0x24;
constexpr uint32_t GEN_DBCTL = 0x28;
constexpr uint32_t GEN_DBRISE = 0x2C;
constexpr uint32_t GEN_DBFALL = 0x30;
constexpr uint32_t GEN_FLTSRC0 = 0x34;
constexpr uint32_t GEN_FLTSRC1 = 0x38;
constexpr uint32_t GEN_MINFLTPER = 0x3C;
// Generator n's fault block at FLT_BASE + n * FLT_STRIDE, these offsets within it.
constexpr uint32_t FLT_BASE = 0x800;
constexpr uint32_t FLT_STRIDE = 0x080;
constexpr uint32_t FLT_SEN = 0x00;
constexpr uint32_t FLT_STAT0 = 0x04;
constexpr uint32_t FLT_STAT1 = 0x08;
constexpr uint32_t FAULT_INPUTS_M = 0xF;  // FAULT0-3 in FLTSEN, FLTSRC0, FLTSTAT0

// Generator CTL.
constexpr uint32_t GEN_CTL_ENABLE = 1u << 0;
constexpr uint32_t GEN_CTL_MODE = 1u << 1;  // count up and down
constexpr uint32_t GEN_CTL_UPDATE_M = 0xFFF8;  // the update modes
constexpr uint32_t GEN_CTL_FLTSRC = 1u << 16;  // the fault sources of FLTSRC0, not input 0
constexpr uint32_t GEN_CTL_MINFLTPER = 1u << 17;
constexpr uint32_t GEN_CTL_LATCH = 1u << 18;
// Module INTEN / RIS / ISC: the generators' interrupts, the fault conditions.
constexpr uint32_t INT_PWM_M = 0xF;
constexpr unsigned INT_FAULT_S = 16;
constexpr uint32_t INT_FAULT_M = 0xFu << INT_FAULT_S;
// Generator INTEN / RIS / ISC: the events, in this order.
constexpr uint32_t INT_CNTZERO = 1u << 0;
constexpr uint32_t INT_CNTLOAD = 1u << 1;
constexpr uint32_t INT_CMPAU = 1u << 2;
constexpr uint32_t INT_CMPAD = 1u << 3;
constexpr uint32_t INT_CMPBU = 1u << 4;
constexpr uint32_t INT_CMPBD = 1u << 5;
constexpr uint32_t INT_EVENTS = 0x3F;
constexpr uint32_t INTEN_TRIGGERS_M = 0x3F00;  // ADC triggers
// GENA/GENB: two bits an event (zero at bits 1:0, load 3:2, CMPA up 5:4,
// CMPA down 7:6, CMPB up 9:8, CMPB down 11:10).
constexpr uint32_t ACT_NONE = 0, ACT_INVERT = 1, ACT_LOW = 2, ACT_HIGH = 3;
// DBCTL
constexpr uint32_t DBCTL_ENABLE = 1u << 0;
// CC
constexpr uint32_t CC_PWMDIV_M = 0x7;  // divide by 2^(PWMDIV + 1)
constexpr uint32_t CC_USEPWM = 1u << 8;

}  // namespace pwm

class Pwm final : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x40028000;
  static constexpr uint32_t kSize = 0x1000;
  static constexpr unsigned kGenerators = 4;
  static constexpr unsigned kOutputs = 8;

  Pwm(const SystemClock& clock, Scheduler& scheduler, GuestErrors& errors);
  ~Pwm() override;

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  bool readIsPure(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;
  void clockChanged();

  // M0PWMn's signal to its pin.
  Wire& output(unsigned n) { return outputs_[n]; }
  // M0FAULTn's level from its pin.
  Wire& faultInput(unsigned n) { return faultInputs_[n]; }
  bool irq(unsigned generator) const;
  bool faultIrq() const;
  std::function<void(unsigned generator, bool level)> onIrqChange;
  std::function<void(bool level)> onFaultIrqChange;

 private:
  struct Generator {
    uint32_t ctl = 0, inten = 0, ris = 0, gena = 0, genb = 0, dbctl = 0, dbrise = 0, dbfall = 0;
    uint32_t load = 0, cmpa = 0, cmpb = 0;  // as written
    uint32_t periodLoad = 0, periodCmpa = 0, periodCmpb = 0;  // in effect this period
    uint32_t fltsrc0 = 0, fltsrc1 = 0, minfltper = 0, fltsen = 0;
    uint32_t fltstat0 = 0;     // inputs asserted since cleared (LATCH set)
    bool faultLatched = false;  // the condition (LATCH set)
    bool a = false, b = false;       // pwmA, pwmB
    bool deadA = false, deadB = false;  // after the dead-band generator
    uint64_t periodStart = 0;        // the cycle of the period's first count
    uint64_t tick = 0;               // the count index of the next event in the period
    uint32_t count = 0;              // COUNT as of the last event
    Scheduler::Id event = 0;
    uint64_t eventCycle = 0;
    std::array<Scheduler::Id, 2> delayed{};  // dead-band rising edges on their way
  };

  uint64_t divisor() const;
  uint64_t cycleNow() const;
  uint64_t periodTicks(const Generator& g) const;
  // The events at count index `tick` of the period, as INT_ bits.
  uint32_t eventsAt(const Generator& g, uint64_t tick) const;
  uint32_t countAt(const Generator& g, uint64_t tick) const;
  void startPeriod(unsigned n, uint64_t cycle);
  void schedule(unsigned n);
  void fire(unsigned n);
  static bool act(bool level, uint32_t gen, uint32_t events);
  void updateDeadBand(unsigned n);
  void updateOutputs();
  std::optional<uint32_t> generatorValue(unsigned n, uint32_t reg) const;
  std::optional<uint32_t> registerValue(uint32_t offset) const;
  void writeGenerator(unsigned n, uint32_t reg, uint32_t value);
  void updateIrq();
  uint32_t faultsAsserted(const Generator& g) const;  // as FAULT0-3 bits
  bool faultLive(const Generator& g) const;
  bool faultCondition(const Generator& g) const;
  void updateFaults();
  std::optional<uint32_t> faultBlockValue(unsigned n, uint32_t reg) const;
  void writeFaultBlock(unsigned n, uint32_t reg, uint32_t value);

  const SystemClock& clock_;
  Scheduler& scheduler_;
  uint32_t ctl_ = 0, sync_ = 0, enable_ = 0, invert_ = 0, fault_ = 0, inten_ = 0, faultval_ = 0, enupd_ = 0,
           cc_ = 0;
  std::array<Generator, kGenerators> gen_;
  std::array<Wire, kOutputs> outputs_{Wire(false), Wire(false), Wire(false), Wire(false),
                                      Wire(false), Wire(false), Wire(false), Wire(false)};
  std::array<Wire, kGenerators> faultInputs_{Wire(false), Wire(false), Wire(false), Wire(false)};
  std::array<bool, kGenerators> irqLevel_{};
  bool faultIrqLevel_ = false;
};

}  // namespace tm4c
