// A watchdog timer of the TM4C1294NCPDT (datasheet chapter "Watchdog
// Timers"): Watchdog 0 on the system clock, Watchdog 1 on the alternate
// clock, the 16 MHz precision internal oscillator (ALTCLKCFG at reset).
//
// Register window: 4 KiB, Watchdog 0 at 0x40000000, Watchdog 1 at 0x40001000.
// Interrupt: both share interrupt 18 (onIrqChange: high while MIS is set);
// with CTL.INTTYPE the time-out is a non-maskable interrupt instead
// (onNmi, once per rising MIS).
// Reset: onReset at the second time-out with CTL.RESEN (the board resets the
// chip and RESC records WDT0 or WDT1).
// Pins: none.
//
// The 32-bit counter starts from LOAD when CTL.INTEN or CTL.RESEN is first
// set and counts down one per clock of its source. It reaches 0 LOAD clocks
// after it was loaded: a time-out, which sets RIS and loads LOAD again on the
// next clock, so later time-outs come every LOAD + 1 clocks. A time-out that
// finds RIS still set (the first not cleared through ICR) resets the chip if
// RESEN is set. Writing LOAD loads the counter; writing ICR clears RIS and
// loads it too. INTEN, once set, stays set until reset.
// LOCK: 0x1ACCE551 unlocks the other registers, any other value locks them;
// it reads 1 while locked. A write to a locked register is ignored, as on the
// chip, and reported, since it is a firmware's mistake.
// Watchdog 1 crosses into its clock's domain: after a write CTL.WRC reads 0
// until kWriteCompletionClocks clocks of PIOSC have passed; another write,
// or a read of anything but CTL, before then is reported (the datasheet says
// the result is not defined); the model applies each write at once.
//
// Virtual time stands still while a debugger holds the processor, so the
// counter never advances then, with TEST.STALL set or not; STALL is stored.
// Caveat: the peripheral and PrimeCell identification words (0xFD0-0xFFC)
// are not modelled.
#pragma once

#include <cstdint>
#include <vector>
#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/peripheral.h"
#include "core/scheduler.h"

namespace tm4c {

namespace wdt {

// Register offsets.
constexpr uint32_t LOAD = 0x000;   // load
constexpr uint32_t VALUE = 0x004;  // current count
constexpr uint32_t CTL = 0x008;    // control
constexpr uint32_t ICR = 0x00C;    // interrupt clear (write only)
constexpr uint32_t RIS = 0x010;    // raw interrupt status
constexpr uint32_t MIS = 0x014;    // masked interrupt status
constexpr uint32_t TEST = 0x418;   // test: debug stall
constexpr uint32_t LOCK = 0xC00;   // lock

// CTL bits.
constexpr uint32_t CTL_INTEN = 1u << 0;    // interrupt enabled; counter running
constexpr uint32_t CTL_RESEN = 1u << 1;    // reset at the second time-out
constexpr uint32_t CTL_INTTYPE = 1u << 2;  // time-out is an NMI
constexpr uint32_t CTL_WRC = 1u << 31;     // Watchdog 1: the last write completed
// RIS / MIS
constexpr uint32_t RIS_WDTRIS = 1u << 0;
// TEST
constexpr uint32_t TEST_STALL = 1u << 8;
// LOCK
constexpr uint32_t LOCK_UNLOCK = 0x1ACCE551;
constexpr uint32_t LOCK_LOCKED = 1;

}  // namespace wdt

class Watchdog final : public Peripheral {
 public:
  static constexpr uint32_t kSize = 0x1000;
  static constexpr uint32_t kPioscHz = 16'000'000;
  // PIOSC clocks from a write to Watchdog 1 to CTL.WRC set again.
  static constexpr uint64_t kWriteCompletionClocks = 3;
  enum class Clock { System, Piosc };

  // `clock` and `scheduler` must outlive the watchdog.
  Watchdog(std::string name, uint32_t base, Clock source, const SystemClock& clock, Scheduler& scheduler,
           GuestErrors& errors);
  ~Watchdog() override;

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  // All but VALUE, which time changes.
  bool readIsPure(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;
  std::vector<RegisterName> registerNames() const override;

  // The system clock changed frequency (Watchdog 0's next time-out moves).
  void clockChanged();
  bool irq() const;
  // Counting, with a second time-out that would reset the chip.
  bool armedToReset() const { return running() && (ctl_ & wdt::CTL_RESEN); }

  std::function<void(bool level)> onIrqChange;
  std::function<void()> onNmi;
  std::function<void()> onReset;

 private:
  bool running() const { return ctl_ & (wdt::CTL_INTEN | wdt::CTL_RESEN); }
  bool synchronised() const { return source_ == Clock::Piosc; }
  uint64_t tickNow() const;
  Picos timeOfTick(uint64_t tick) const;
  uint32_t countNow() const;
  void load();
  void schedule();
  void timeOut();
  void startWrite(uint32_t offset);
  std::optional<uint32_t> registerValue(uint32_t offset) const;
  void updateIrq();

  const Clock source_;
  const SystemClock& clock_;
  Scheduler& scheduler_;
  uint32_t load_ = 0;
  uint32_t ctl_ = 0;
  uint32_t ris_ = 0;
  uint32_t test_ = 0;
  bool locked_ = false;
  // The count is load_ at loadTick_ and falls by one a tick while running;
  // frozen_ holds it while stopped.
  uint64_t loadTick_ = 0;
  uint32_t frozen_ = 0;
  Scheduler::Id event_ = 0;
  uint64_t eventTick_ = 0;
  Scheduler::Id writeEvent_ = 0;  // Watchdog 1: the write in flight completes
  bool writing_ = false;
  bool misLevel_ = false;
  bool irqLevel_ = false;
};

}  // namespace tm4c
