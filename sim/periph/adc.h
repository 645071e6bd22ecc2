// An ADC module of the TM4C1294NCPDT (datasheet chapter "Analog-to-Digital
// Converter"), ADC0 or ADC1: one 12-bit converter shared by four sample
// sequencers.
//
// Register window: 4 KiB, ADC0 at 0x40038000, ADC1 at 0x40039000.
// Interrupts: one line per sequencer (onIrqChange(n, level), high while
// MIS.INn): ADC0 14-17, ADC1 46-49.
// Pins: the analog inputs AIN0-AIN19 (AnalogInputs), VREFA+.
//
// Sequencer n has kSteps[n] steps and a FIFO as deep (8, 4, 4, 1). Each step
// converts the input SSMUX/SSEMUX select (AIN0-19), the temperature sensor
// (SSCTL TSn) or a differential pair (Dn: AIN 2i minus AIN 2i+1), writes the
// result to the FIFO, sets RIS.INRn when IEn is set, and ends the sequence
// at ENDn. A trigger (EMUX: processor through PSSI, a timer's ADC trigger,
// a GPIO pin's ADCCTL event, or always) makes an enabled sequencer (ACTSS
// ASENn) pending; the converter runs pending sequencers one at a time,
// the lowest SSPRI first (equal priorities: the lowest number). "Always"
// triggers the sequencer again as soon as it ends.
//
// Timing: a conversion takes its sample-and-hold time (SSTSH: 4, 8, 16, 32,
// 64, 128 or 256 ADC clocks) plus 12 ADC clocks to convert, and no less
// than one period of the sample rate ADCPC allows (1 Msps at reset); hardware
// averaging (SAC) makes a step 2^AVG conversions, whose results are summed
// and divided, rounding down. The ADC clock is ADCCC's: the PLL's VCO
// divided by CLKDIV + 1 while the system runs from the PLL (the system clock
// otherwise), PIOSC, or the main oscillator. The input is sampled at the end
// of each conversion's sample-and-hold time.
// A result is floor(V x 4096 / VREF), clamped to 0-4095, with VREF VDDA
// (3.3 V) or VREFA+ (CTL.VREF); a differential result is 2048 plus the
// difference in the same scale. A FIFO full at a result drops it and sets
// OSTAT.OVn; a read of an empty FIFO reads 0 and sets USTAT.UVn.
//
// Digital comparators (periph/adc_comparator.h): a step with its SSOP bit
// set sends its result to the comparator SSDC selects, not to the FIFO (the
// step's IE and END act as ever). A comparator asserting its interrupt with
// DCCTL.CIE sets its DCISC bit (cleared by writing 1); RIS.INRDC is set while
// any DCISC bit is; sequencer n's interrupt line is also raised while INRDC
// and IM.DCONSSn are both set (ISC.DCINSSn). The comparators' triggers to
// the PWM module (CTE) are not modelled (reported).
//
// uDMA: with ACTSS.ADENn sequencer n requests a single transfer while its
// FIFO holds a result, and a burst from the end of a step with IE set until
// its FIFO is empty, so a channel whose ARBSIZE is the steps up to the IE
// step takes them in one round (dmaRequest, onDmaRequestChange). The end of
// the channel's transfer (dmaDone) sets RIS.DMAINRn, seen on the
// sequencer's interrupt line with IM.DMAMASKn (ISC.DMAINn, write 1 to clear).
//
// Caveat: PWM triggers, the analog comparator triggers, sample phase
// (SPC), dithering and the synchronised PSSI (GSYNC, SYNCWAIT) are not
// modelled; using one is reported.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/dma_request.h"
#include "core/peripheral.h"
#include "core/scheduler.h"
#include "periph/adc_comparator.h"
#include "periph/analog_inputs.h"

namespace tm4c {

namespace adc {

// Register offsets.
constexpr uint32_t ACTSS = 0x000;   // active sample sequencer
constexpr uint32_t RIS = 0x004;     // raw interrupt status
constexpr uint32_t IM = 0x008;      // interrupt mask
constexpr uint32_t ISC = 0x00C;     // interrupt status and clear
constexpr uint32_t OSTAT = 0x010;   // overflow status
constexpr uint32_t EMUX = 0x014;    // event multiplexer select (triggers)
constexpr uint32_t USTAT = 0x018;   // underflow status
constexpr uint32_t TSSEL = 0x01C;   // trigger source select (PWM)
constexpr uint32_t SSPRI = 0x020;   // sample sequencer priority
constexpr uint32_t SPC = 0x024;     // sample phase control
constexpr uint32_t PSSI = 0x028;    // processor sample sequence initiate
constexpr uint32_t SAC = 0x030;     // sample averaging control
constexpr uint32_t DCISC = 0x034;   // digital comparator interrupt status and clear
constexpr uint32_t CTL = 0x038;     // control
// Sequencer n's block at SS_BASE + n * SS_STRIDE, these offsets within it.
constexpr uint32_t SS_BASE = 0x040;
constexpr uint32_t SS_STRIDE = 0x020;
constexpr uint32_t SSMUX = 0x00;    // input multiplexer select
constexpr uint32_t SSCTL = 0x04;    // sample sequence control
constexpr uint32_t SSFIFO = 0x08;   // result FIFO
constexpr uint32_t SSFSTAT = 0x0C;  // FIFO status
constexpr uint32_t SSOP = 0x10;     // sample sequence operation (digital comparators)
constexpr uint32_t SSDC = 0x14;     // digital comparator select
constexpr uint32_t SSEMUX = 0x18;   // extended input multiplexer select (AIN16-19)
constexpr uint32_t SSTSH = 0x1C;    // sample and hold time
constexpr uint32_t DCRIC = 0xD00;   // digital comparator reset initial conditions
constexpr uint32_t DCCTL0 = 0xE00;  // digital comparator control 0-7
constexpr uint32_t DCCMP0 = 0xE40;  // digital comparator range 0-7
constexpr uint32_t PP = 0xFC0;      // peripheral properties
constexpr uint32_t PC = 0xFC4;      // peripheral configuration: sample rate
constexpr uint32_t CC = 0xFC8;      // clock configuration

// ACTSS
constexpr uint32_t ACTSS_ASEN_M = 0xF;         // sequencer n enabled: bit n
constexpr uint32_t ACTSS_ADEN_S = 8;           // sequencer n's uDMA requests: bit 8 + n
constexpr uint32_t ACTSS_ADEN_M = 0xF << 8;
constexpr uint32_t ACTSS_BUSY = 1u << 16;      // converting
// RIS, IM, ISC: sequencer n's interrupt in bit n; the digital comparators' above
constexpr uint32_t INT_SS_M = 0xF;
constexpr uint32_t INT_DMA_S = 8;  // sequencer n's uDMA completion: bit 8 + n (DMAINRn, DMAMASKn, DMAINn)
constexpr uint32_t INT_DMA_M = 0xFu << 8;
constexpr uint32_t RIS_INRDC = 1u << 16;
constexpr uint32_t IM_DCONSS_S = 16;  // sequencer n's line carries INRDC: bit 16 + n
constexpr uint32_t IM_DCONSS_M = 0xFu << 16;
constexpr uint32_t DCCTL_STRIDE = 4;   // DCCTLn at DCCTL0 + 4n, DCCMPn likewise
constexpr uint32_t DCRIC_DCINT_M = 0xFF;   // reset comparator n's interrupt conditions: bit n
constexpr uint32_t DCRIC_DCTRIG_M = 0xFFu << 16;  // reset its trigger conditions
// EMUX: 4 bits a sequencer
constexpr uint32_t EM_PROCESSOR = 0x0;
constexpr uint32_t EM_GPIO = 0x4;
constexpr uint32_t EM_TIMER = 0x5;
constexpr uint32_t EM_ALWAYS = 0xF;
// PSSI
constexpr uint32_t PSSI_SS_M = 0xF;
constexpr uint32_t PSSI_SYNCWAIT = 1u << 27;
constexpr uint32_t PSSI_GSYNC = 1u << 31;
// SAC
constexpr uint32_t SAC_AVG_M = 0x7;
// CTL
constexpr uint32_t CTL_VREF_M = 0x3;  // 0: VDDA, 1: VREFA+
constexpr uint32_t CTL_VREF_EXTERNAL = 0x1;
constexpr uint32_t CTL_DITHER = 1u << 6;
// SSCTL: 4 bits a step
constexpr uint32_t SSCTL_D = 1u << 0;    // differential
constexpr uint32_t SSCTL_END = 1u << 1;  // last step
constexpr uint32_t SSCTL_IE = 1u << 2;   // interrupt at the end of this step
constexpr uint32_t SSCTL_TS = 1u << 3;   // temperature sensor
// SSFSTAT
constexpr uint32_t SSFSTAT_TPTR_S = 0;
constexpr uint32_t SSFSTAT_HPTR_S = 4;
constexpr uint32_t SSFSTAT_EMPTY = 1u << 8;
constexpr uint32_t SSFSTAT_FULL = 1u << 12;
// PC: the sample rate
constexpr uint32_t PC_SR_M = 0xF;
// CC
constexpr uint32_t CC_CS_M = 0xF;
constexpr uint32_t CC_CS_SYSPLL = 0x0;  // PLL VCO / (CLKDIV + 1), or the system clock
constexpr uint32_t CC_CS_PIOSC = 0x1;
constexpr uint32_t CC_CS_MOSC = 0x2;
constexpr uint32_t CC_CLKDIV_S = 4;
constexpr uint32_t CC_CLKDIV_M = 0x3Fu << 4;

}  // namespace adc

class Adc final : public Peripheral {
 public:
  static constexpr uint32_t kSize = 0x1000;
  static constexpr unsigned kSequencers = 4;
  static constexpr unsigned kSteps[kSequencers] = {8, 4, 4, 1};
  static constexpr uint32_t kConversionClocks = 12;  // after the sample-and-hold time
  // The trigger inputs shared by every sequencer that selects them.
  enum class Trigger : uint32_t { Timer = adc::EM_TIMER, Gpio = adc::EM_GPIO };

  // The ADC clock in Hz for CC's value; 0 when that clock is not running.
  using ClockSource = std::function<uint64_t(uint32_t cc)>;

  Adc(std::string name, uint32_t base, Scheduler& scheduler, const AnalogInputs& inputs, ClockSource clockHz,
      GuestErrors& errors);
  ~Adc() override;

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  // All but the FIFOs, whose read pops, and ACTSS, whose BUSY time changes
  // only at events (so it is pure too).
  bool readIsPure(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;

  // A timer's or a GPIO pin's ADC trigger fired.
  void trigger(Trigger source);

  static constexpr unsigned kComparators = 8;

  bool irq(unsigned sequencer) const {
    const uint32_t lines = (1u << sequencer) | (1u << (adc::INT_DMA_S + sequencer));
    return (ris_ & im_ & lines) || (dcisc_ && (im_ & (1u << (adc::IM_DCONSS_S + sequencer))));
  }
  std::function<void(unsigned sequencer, bool level)> onIrqChange;
  // Asked before an input pin is sampled: is it in analog mode? (reported
  // once a channel when not).
  std::function<bool(unsigned channel)> pinIsAnalog;

  // Sequencer n's uDMA request lines.
  using DmaRequest = tm4c::DmaRequest;
  DmaRequest dmaRequest(unsigned sequencer) const;
  // Any request line may have changed.
  std::function<void()> onDmaRequestChange;
  // The uDMA channel serving the sequencer has completed.
  void dmaDone(unsigned sequencer);

 private:
  struct Sequencer {
    uint32_t mux = 0, ctl = 0, op = 0, dc = 0, emux = 0, tsh = 0;
    std::array<uint16_t, 8> fifo{};
    unsigned head = 0, tail = 0, count = 0;  // head: next write, tail: next read
    bool pending = false;
    bool burst = false;  // a step with IE has ended since the FIFO was last empty
  };

  uint32_t emux(unsigned n) const { return (emux_ >> (4 * n)) & 0xF; }
  unsigned priority(unsigned n) const { return (sspri_ >> (4 * n)) & 0x3; }
  bool enabled(unsigned n) const { return actss_ & (1u << n); }
  void request(unsigned n);
  void startNext();
  void startConversion();
  void convert();
  void endStep();
  void stop();
  Picos conversionTime(unsigned step) const;
  uint16_t sample(unsigned n, unsigned step);
  std::optional<uint32_t> registerValue(uint32_t offset) const;
  std::optional<uint32_t> sequencerValue(unsigned n, uint32_t reg) const;
  void writeSequencer(unsigned n, uint32_t reg, uint32_t value);
  void writeComparatorControl(unsigned k, uint32_t value);
  uint32_t popFifo(unsigned n);
  void updateIrq();

  Scheduler& scheduler_;
  const AnalogInputs& inputs_;
  ClockSource clockHz_;
  uint32_t actss_ = 0, ris_ = 0, im_ = 0, ostat_ = 0, emux_ = 0, ustat_ = 0, tssel_ = 0, sspri_ = 0, spc_ = 0,
           sac_ = 0, ctl_ = 0, pc_ = 0, cc_ = 0;
  std::array<Sequencer, kSequencers> seq_;
  std::array<DigitalComparator, kComparators> comparators_;
  uint32_t dcisc_ = 0;  // DCISC: comparator n's interrupt in bit n
  uint32_t dmaLines_ = 0;  // the request lines as last announced, two a sequencer
  // The sequence converting now: its sequencer, step and the conversions of
  // the step still to make with the sum of those made.
  std::optional<unsigned> active_;
  unsigned step_ = 0, conversionsLeft_ = 0;
  uint32_t sum_ = 0;
  Scheduler::Id event_ = 0;
  std::array<bool, kSequencers> irqLevel_{};
  uint32_t reportedPins_ = 0;  // channels reported not in analog mode
};

}  // namespace tm4c
