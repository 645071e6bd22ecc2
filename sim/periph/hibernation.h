// The hibernation module of the TM4C1294NCPDT (datasheet chapter
// "Hibernation Module"): the 32.768 kHz oscillator, the real-time clock with
// its sub-seconds and match, and the 16 battery-backed memory words.
//
// Register window: 4 KiB at 0x400FC000.
// Interrupt: 41 (onIrqChange), high while HIBMIS is non-zero.
// Pins: none modelled (WAKE, HIB, RTCCLK).
//
// The module lives on its own supply: a system reset (reset()) leaves it as
// it is, the RTC counting on and HIBDATA kept; only power-up clears it.
//
// The oscillator's clock runs at 32.768 kHz on a grid fixed from power-up.
// Setting HIBCTL.CLK32EN starts the oscillator; kOscillatorStartup later it
// runs. With HIBCTL.RTCEN and the oscillator running,
// the sub-seconds counter RTCSSC counts one a clock from 0 to 0x7FFF, and
// each wrap adds a second to HIBRTCC. Writing HIBRTCLD loads HIBRTCC and
// clears the sub-seconds. HIBRIS.RTCALT0 is set at the clock at which the
// RTC reaches HIBRTCM0 seconds and RTCSSM sub-seconds.
// Writes cross into the oscillator's domain: after each, HIBCTL.WRC reads 0
// for kWriteCompletionClocks clocks of the oscillator (while it starts, until
// that many clocks after it runs: the write of CLK32EN completes only then),
// then HIBRIS.WC is set; a write before then is reported (the datasheet says
// to wait for WRC); the model applies each write at once.
//
// Caveat: hibernation itself (HIBCTL.HIBREQ), wake sources, the battery
// check, the calendar mode, tamper, HIBIO and the RTC trim (HIBRTCT other
// than its reset value 0x7FFF) are not modelled: a firmware selecting one is
// reported, and the register is stored.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/peripheral.h"
#include "core/scheduler.h"

namespace tm4c {

namespace hib {

// Register offsets.
constexpr uint32_t RTCC = 0x000;   // RTC counter (seconds)
constexpr uint32_t RTCM0 = 0x004;  // RTC match 0
constexpr uint32_t RTCLD = 0x00C;  // RTC load
constexpr uint32_t CTL = 0x010;    // control
constexpr uint32_t IM = 0x014;     // interrupt mask
constexpr uint32_t RIS = 0x018;    // raw interrupt status
constexpr uint32_t MIS = 0x01C;    // masked interrupt status
constexpr uint32_t IC = 0x020;     // interrupt clear
constexpr uint32_t RTCT = 0x024;   // RTC trim
constexpr uint32_t RTCSS = 0x028;  // RTC sub seconds
constexpr uint32_t IO = 0x02C;     // I/O configuration
constexpr uint32_t DATA = 0x030;   // battery-backed memory, DATA_WORDS words
constexpr unsigned DATA_WORDS = 16;

// CTL
constexpr uint32_t CTL_RTCEN = 1u << 0;
constexpr uint32_t CTL_HIBREQ = 1u << 1;
constexpr uint32_t CTL_RTCWEN = 1u << 3;
constexpr uint32_t CTL_PINWEN = 1u << 4;
constexpr uint32_t CTL_CLK32EN = 1u << 6;
constexpr uint32_t CTL_BATWKEN = 1u << 9;
constexpr uint32_t CTL_BATCHK = 1u << 10;
constexpr uint32_t CTL_VBATSEL_M = 0x3u << 13;
constexpr uint32_t CTL_VBATSEL_2_1V = 0x1u << 13;  // reset value
constexpr uint32_t CTL_WRC = 1u << 31;             // the last write completed
constexpr uint32_t CTL_WRITABLE = 0x0003FFFF;
// IM / RIS / MIS / IC
constexpr uint32_t INT_RTCALT0 = 1u << 0;
constexpr uint32_t INT_LOWBAT = 1u << 2;
constexpr uint32_t INT_EXTW = 1u << 3;
constexpr uint32_t INT_WC = 1u << 4;  // write complete / oscillator running
constexpr uint32_t INT_ALL = 0xFD;
// RTCSS
constexpr uint32_t RTCSS_RTCSSC_M = 0x7FFF;         // sub-seconds count
constexpr unsigned RTCSS_RTCSSM_S = 16;             // sub-seconds match
constexpr uint32_t RTCSS_RTCSSM_M = 0x7FFFu << 16;
// RTCT
constexpr uint32_t RTCT_RESET = 0x7FFF;

}  // namespace hib

class Hibernation final : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x400FC000;
  static constexpr uint32_t kSize = 0x1000;
  static constexpr uint64_t kOscillatorHz = 32768;
  // From CLK32EN to the oscillator running: the model's reading of the
  // datasheet's crystal start-up time.
  static constexpr Picos kOscillatorStartup = 1500 * kPicosPerMs;
  // Oscillator clocks from a write to HIBCTL.WRC set again.
  static constexpr uint64_t kWriteCompletionClocks = 3;

  // `scheduler` must outlive the module.
  Hibernation(Scheduler& scheduler, GuestErrors& errors);
  ~Hibernation() override;

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  // All but the RTC's counters (RTCC, RTCSS), which time changes.
  bool readIsPure(uint32_t offset) const override;
  std::vector<RegisterName> registerNames() const override;
  void write(uint32_t offset, uint32_t value) override;
  // A system reset: the module, on its own supply, keeps its state; its
  // interrupt line, still high, is seen again by the reset NVIC.
  void reset() override;

  bool irq() const { return ris_ & im_; }
  std::function<void(bool level)> onIrqChange;

 private:
  uint64_t clockAtOrBeforeNow() const;
  static Picos timeOfClock(uint64_t n);
  bool counting() const { return (ctl_ & hib::CTL_RTCEN) && oscillatorRunning_; }
  // The RTC as seconds x 32768 + sub-seconds.
  uint64_t rtcNow() const;
  void setRtc(uint64_t value);
  void scheduleMatch();
  void startWrite();
  void completeWriteAt(uint64_t clock);
  std::optional<uint32_t> registerValue(uint32_t offset) const;
  void updateIrq();

  Scheduler& scheduler_;
  uint32_t ctl_ = hib::CTL_VBATSEL_2_1V;
  uint32_t im_ = 0, ris_ = 0, rtcm0_ = 0, rtcssm_ = 0, rtct_ = hib::RTCT_RESET, io_ = 0;
  std::array<uint32_t, hib::DATA_WORDS> data_{};
  bool oscillatorRunning_ = false;
  // The RTC was rtcBase_ at clock baseClock_; it holds rtcBase_ while stopped.
  uint64_t rtcBase_ = 0, baseClock_ = 0;
  Scheduler::Id oscillatorEvent_ = 0, matchEvent_ = 0, writeEvent_ = 0;
  bool writing_ = false;
  bool irqLevel_ = false;
};

}  // namespace tm4c
