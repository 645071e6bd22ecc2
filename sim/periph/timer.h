// A 16/32-bit general-purpose timer module (GPTM) of the TM4C1294NCPDT,
// Timer 0 to Timer 7: Timer A and Timer B, concatenated into one 32-bit
// timer (CFG 0) or two 16-bit timers with 8-bit prescalers (CFG 4).
//
// Register window: 4 KiB at the instance base (Timer 0 at 0x40030000 ...
// Timer 5 at 0x40035000, Timer 6 at 0x400E0000, Timer 7 at 0x400E1000).
// Interrupts: two level-sensitive lines, Timer A (onIrqChange(A, level)) high
// while MIS has a Timer A bit, Timer B likewise; in 32-bit mode only Timer A's
// sources are raised.
// Pins: the capture/compare pins TnCCP0 (Timer A) and TnCCP1 (Timer B),
// inputs in capture modes and the PWM output in PWM mode (ccpInput(),
// ccpOutput(); the board routes them, function 3).
//
// One-shot and periodic modes, counting down or up, clocked by the system
// clock. The counter is a function of the system clock's cycle count since it
// was loaded, so TnV and TnR read exact values at the cycle of the read and a
// change of clock frequency changes nothing but the time of the next event.
// A period is P clocks:
//   down: (ILR + 1) x (PR + 1) in 16-bit mode, ILR + 1 in 32-bit mode; the
//     prescaler is a true prescaler, the low part of the count;
//   up: ILR + 1 in 32-bit mode, (PR << 16 | ILR) + 1 in 16-bit mode, the
//     prescaler extending the counter upwards.
// Setting TnEN loads the counter (ILR and PR counting down, 0 counting up).
// The time-out is the clock at which the count reaches 0 (down) or its top
// (up): TnTORIS is set then, and the counter reloads on the next clock. A
// one-shot timer stops at its time-out, holding that count, and clears TnEN.
// With TnMIE, TnMRIS is set at the clock the count equals MATCHR (with PMR
// as its prescaler part in 16-bit mode). Clearing TnEN freezes the count.
// Writing ILR while counting down reloads the counter at once unless TnILD is
// set (then it takes effect at the next time-out); counting up, ILR is the new
// top from the next clock.
//
// Capture and PWM modes (16-bit configuration): the prescaler extends the
// count to 24 bits (PR in bits 23:16), counting down from PR:ILR or up from 0.
// - Edge count (TnMR 3, TnCMR 0): each edge CTL.TnEVENT selects (rising,
//   falling, both) on the CCP input moves the count by one; at MATCHR (PMR
//   above it) CnMRIS is set and the count reloads; counting down the timer
//   then stops (TnEN clears), counting up it goes on.
// - Edge time (TnMR 3, TnCMR 1): the counter runs on the clock as in
//   periodic mode; each selected edge copies the count into TnR and sets
//   CnERIS.
// - PWM (TnAMS, TnMR 2): counting down, the CCP output is high from the
//   reload (count PR:ILR) and low from the clock the count equals PMR:MATCHR,
//   so high for ILR - MATCHR clocks of ILR + 1 (TnPWML inverts it). With
//   TnPWMIE, an edge of the output at the pin (after TnPWML) that
//   CTL.TnEVENT selects (rising, falling, both) at the match or the reload
//   sets CnERIS; without TnPWMIE, CnERIS is left alone. Enabling the timer
//   drives the output but is not an event.
//
// Wait-on-trigger (TnWOT; one-shot, periodic and PWM modes): an enabled
// timer holds its loaded count until the timer before it in the daisy chain
// times out, then counts from that time-out's clock as if enabled then. The
// chain runs through the modules in order, Timer 0 to Timer 7: in 32-bit mode
// Timer A's time-out triggers the next module's Timer A; in 16-bit mode
// Timer A's triggers Timer B of its own module and Timer B's the next
// module's Timer A. Timer 0's Timer A has no timer before it and, waiting,
// never starts (reported). A trigger reaching a timer that is counting, or
// not enabled, does nothing.
//
// Caveat: RTC mode (CFG 1) counts a 32.768 kHz clock on the CCP0 pin, a
// signal from outside the chip the board does not model; the alternate clock
// (CC.ALTCLK), compare actions on the CCP pins (TCACT), the uDMA trigger and
// the debug stall (TnSTALL) are not modelled either; a firmware selecting
// one is reported as a guest error. SYNC is stored only; DMAEV is stored and, set, reported.
// ADC trigger: with CTL.TnOTE set, each event ADCEV selects (time-out,
// match, or the PWM edge event, the bits of the interrupt sources) fires the
// ADCs' timer trigger.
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

namespace gptm {

// Register offsets.
constexpr uint32_t CFG = 0x000;       // configuration
constexpr uint32_t TAMR = 0x004;      // Timer A mode
constexpr uint32_t TBMR = 0x008;      // Timer B mode
constexpr uint32_t CTL = 0x00C;       // control
constexpr uint32_t SYNC = 0x010;      // synchronise (Timer 0 only)
constexpr uint32_t IMR = 0x018;       // interrupt mask
constexpr uint32_t RIS = 0x01C;       // raw interrupt status
constexpr uint32_t MIS = 0x020;       // masked interrupt status
constexpr uint32_t ICR = 0x024;       // interrupt clear
constexpr uint32_t TAILR = 0x028;     // Timer A interval load
constexpr uint32_t TBILR = 0x02C;     // Timer B interval load
constexpr uint32_t TAMATCHR = 0x030;  // Timer A match
constexpr uint32_t TBMATCHR = 0x034;  // Timer B match
constexpr uint32_t TAPR = 0x038;      // Timer A prescale
constexpr uint32_t TBPR = 0x03C;      // Timer B prescale
constexpr uint32_t TAPMR = 0x040;     // Timer A prescale match
constexpr uint32_t TBPMR = 0x044;     // Timer B prescale match
constexpr uint32_t TAR = 0x048;       // Timer A
constexpr uint32_t TBR = 0x04C;       // Timer B
constexpr uint32_t TAV = 0x050;       // Timer A value
constexpr uint32_t TBV = 0x054;       // Timer B value
constexpr uint32_t RTCPD = 0x058;     // RTC predivide
constexpr uint32_t TAPS = 0x05C;      // Timer A prescale snapshot
constexpr uint32_t TBPS = 0x060;      // Timer B prescale snapshot
constexpr uint32_t DMAEV = 0x06C;     // DMA event
constexpr uint32_t ADCEV = 0x070;     // ADC event
constexpr uint32_t PP = 0xFC0;        // peripheral properties
constexpr uint32_t CC = 0xFC8;        // clock configuration

// CFG
constexpr uint32_t CFG_32_BIT = 0x0;  // Timer A and B concatenated
constexpr uint32_t CFG_RTC = 0x1;
constexpr uint32_t CFG_16_BIT = 0x4;  // Timer A and B apart
constexpr uint32_t CFG_M = 0x7;
// TnMR (the same bits in TAMR and TBMR)
constexpr uint32_t TnMR_M = 0x3;  // mode
constexpr uint32_t TnMR_ONE_SHOT = 0x1;
constexpr uint32_t TnMR_PERIODIC = 0x2;
constexpr uint32_t TnMR_CAPTURE = 0x3;
constexpr uint32_t TnCMR = 1u << 2;    // capture mode
constexpr uint32_t TnAMS = 1u << 3;    // alternate mode: PWM
constexpr uint32_t TnCDIR = 1u << 4;   // count up
constexpr uint32_t TnMIE = 1u << 5;    // match interrupt enable
constexpr uint32_t TnWOT = 1u << 6;    // wait on trigger
constexpr uint32_t TnSNAPS = 1u << 7;  // snapshot mode
constexpr uint32_t TnILD = 1u << 8;    // ILR write takes effect at the next time-out
constexpr uint32_t TnPWMIE = 1u << 9;  // PWM interrupt enable
constexpr uint32_t TnMRSU = 1u << 10;  // MATCHR write takes effect at the next time-out
constexpr uint32_t TnPLO = 1u << 11;   // PWM legacy operation
constexpr uint32_t TnCINTD = 1u << 12;  // time-out interrupt disabled
constexpr uint32_t TCACT_M = 0x7u << 13;  // compare action on the CCP pin
constexpr uint32_t TnMR_WRITABLE = 0xFFFF;
// CTL
constexpr uint32_t CTL_TAEN = 1u << 0;
constexpr uint32_t CTL_TASTALL = 1u << 1;
constexpr uint32_t CTL_TAEVENT_S = 2;     // Timer A's capture edge: 0 rising, 1 falling, 3 both
constexpr uint32_t CTL_TAPWML = 1u << 6;  // Timer A's PWM output inverted
constexpr uint32_t CTL_TAOTE = 1u << 5;   // Timer A's ADC trigger output enabled
constexpr uint32_t CTL_RTCEN = 1u << 4;
constexpr uint32_t CTL_TBEN = 1u << 8;
constexpr uint32_t CTL_TBSTALL = 1u << 9;
constexpr uint32_t CTL_TBEVENT_S = 10;
constexpr uint32_t CTL_TBPWML = 1u << 14;
constexpr uint32_t EVENT_RISING = 0x0, EVENT_FALLING = 0x1, EVENT_BOTH = 0x3;
constexpr uint32_t CTL_TBOTE = 1u << 13;  // Timer B's ADC trigger output enabled
constexpr uint32_t CTL_WRITABLE = 0x6F7F;
// Interrupt sources: the same bit in IMR (..IM), RIS (..RIS), MIS (..MIS) and
// ICR (..CINT).
constexpr uint32_t INT_TATO = 1u << 0;  // Timer A time-out
constexpr uint32_t INT_CAM = 1u << 1;   // capture A match
constexpr uint32_t INT_CAE = 1u << 2;   // capture A event
constexpr uint32_t INT_RTC = 1u << 3;
constexpr uint32_t INT_TAM = 1u << 4;   // Timer A match
constexpr uint32_t INT_DMAA = 1u << 5;
constexpr uint32_t INT_TBTO = 1u << 8;  // Timer B time-out
constexpr uint32_t INT_CBM = 1u << 9;
constexpr uint32_t INT_CBE = 1u << 10;
constexpr uint32_t INT_TBM = 1u << 11;  // Timer B match
constexpr uint32_t INT_DMAB = 1u << 13;
constexpr uint32_t INT_A = INT_TATO | INT_CAM | INT_CAE | INT_RTC | INT_TAM | INT_DMAA;
constexpr uint32_t INT_B = INT_TBTO | INT_CBM | INT_CBE | INT_TBM | INT_DMAB;
// CC
constexpr uint32_t CC_ALTCLK = 1u << 0;

}  // namespace gptm

class GpTimer final : public Peripheral {
 public:
  static constexpr uint32_t kSize = 0x1000;
  enum Half : uint8_t { A = 0, B = 1 };

  // `clock` and `scheduler` must outlive the timer.
  GpTimer(std::string name, uint32_t base, const SystemClock& clock, Scheduler& scheduler, GuestErrors& errors);
  ~GpTimer() override;

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  // Everything but the counter registers (TnR, TnV, TnPS), which time
  // changes, reads without a side effect and changes only at an event or a
  // write.
  bool readIsPure(uint32_t offset) const override;
  std::vector<RegisterName> registerNames() const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;

  // The system clock changed frequency: the next event moves, the count does not.
  void clockChanged();

  bool irq(Half half) const;
  std::function<void(Half, bool level)> onIrqChange;
  // The ADC trigger: at a time-out or match ADCEV selects, with TnOTE set.
  std::function<void()> onAdcTrigger;
  // The CCP pins' signals: the input capture modes watch, the PWM output.
  Wire& ccpInput(Half h) { return ccpIn_[h]; }
  Wire& ccpOutput(Half h) { return ccpOut_[h]; }
  // High while the CCP pin is the timer's output (PWM mode).
  Wire& ccpDriving(Half h) { return ccpDriving_[h]; }
  // The daisy chain: the time-out of this module's last timer in the chain
  // (Timer A in 32-bit mode, Timer B in 16-bit mode) goes to the next
  // module's chainTrigger(); `chainInput` says a module precedes this one.
  std::function<void()> onChainTimeout;
  void chainTrigger() { triggered(A); }
  bool chainInput = false;

 private:
  struct Counter {
    uint32_t mode = 0;     // TnMR
    uint32_t ilr = 0;      // TnILR (Timer A: all 32 bits)
    uint32_t match = 0;    // TnMATCHR
    uint32_t pr = 0;       // TnPR
    uint32_t pmr = 0;      // TnPMR
    bool running = false;  // TnEN, and counting
    bool waiting = false;  // TnEN, waiting for the daisy chain's trigger (TnWOT)
    // The cycle at which offset 0 of the period began (while running), and
    // the offset the count is frozen at (while stopped).
    uint64_t loadCycle = 0;
    uint64_t frozen = 0;
    uint32_t pendingIlr = 0;  // an ILR write waiting for the time-out (TnILD)
    bool ilrPending = false;
    Scheduler::Id event = 0;
    uint64_t eventCycle = 0;
    uint32_t capture = 0;    // edge time: the count at the last edge (TnR)
    uint32_t edgeCount = 0;  // edge count: the count
  };

  bool wide() const { return (cfg_ & gptm::CFG_M) == gptm::CFG_32_BIT; }
  bool active(Half h) const { return h == A || !wide(); }
  bool countsUp(Half h) const { return counters_[h].mode & gptm::TnCDIR; }
  // Capture and PWM modes: the prescaler extends the count upwards.
  bool extended(Half h) const {
    const uint32_t mode = counters_[h].mode;
    return !wide() && ((mode & gptm::TnMR_M) == gptm::TnMR_CAPTURE || (mode & gptm::TnAMS));
  }
  bool pwm(Half h) const { return !wide() && (counters_[h].mode & gptm::TnAMS); }
  bool edgeCount(Half h) const {
    return !wide() && (counters_[h].mode & gptm::TnMR_M) == gptm::TnMR_CAPTURE && !(counters_[h].mode & gptm::TnCMR);
  }
  bool edgeTime(Half h) const {
    return !wide() && (counters_[h].mode & gptm::TnMR_M) == gptm::TnMR_CAPTURE && (counters_[h].mode & gptm::TnCMR);
  }
  uint64_t prescale(Half h) const;  // clocks per count step, counting down
  uint64_t top(Half h) const;       // the count at offset 0 (down) or at the time-out (up)
  uint64_t period(Half h) const;
  std::optional<uint64_t> matchOffset(Half h) const;
  uint64_t offsetNow(Half h) const;
  uint32_t countAt(Half h, uint64_t offset) const;  // TnV's layout: prescaler in 23:16 in 16-bit mode
  uint32_t prescalerAt(Half h, uint64_t offset) const;
  uint64_t cycleNow() const;

  void writeMode(Half h, uint32_t value);
  void writeControl(uint32_t value);
  void writeIntervalLoad(Half h, uint32_t value);
  void start(Half h);
  void stop(Half h);
  void schedule(Half h);
  void fire(Half h);
  void edge(Half h, bool level);
  void drivePwm(Half h, bool active);
  uint32_t pwmEdge(Half h, bool active);
  uint32_t countingEvents(Half h, uint64_t offset);
  void chainTimeout(Half h);
  void triggered(Half h);
  bool selectedEdge(Half h, bool level) const;
  std::optional<uint32_t> registerValue(uint32_t offset) const;
  void updateIrq();

  const SystemClock& clock_;
  Scheduler& scheduler_;
  uint32_t cfg_ = 0;
  uint32_t ctl_ = 0;
  uint32_t sync_ = 0;
  uint32_t imr_ = 0;
  uint32_t ris_ = 0;
  uint32_t rtcpd_ = 0;
  uint32_t dmaev_ = 0;
  uint32_t adcev_ = 0;
  uint32_t cc_ = 0;
  std::array<Counter, 2> counters_;
  std::array<bool, 2> irqLevel_{};
  std::array<Wire, 2> ccpIn_{Wire(true), Wire(true)};
  std::array<Wire, 2> ccpOut_{Wire(false), Wire(false)};
  std::array<Wire, 2> ccpDriving_{Wire(false), Wire(false)};
};

}  // namespace tm4c
