// The virtual EK-TM4C1294-style board: the Cortex-M4F with flash and SRAM,
// system control, the NVIC and SysTick, the fifteen GPIO ports, UART0 to UART7,
// the 16/32-bit Timer 0 to Timer 7 and the uDMA, a 25 MHz crystal on the main
// oscillator.
// Each UART's receive and transmit signals reach the pins the datasheet's pin
// table gives them (function 1): UART0 PA0/PA1, UART1 PB0/PB1, UART2 PA6/PA7
// or PD4/PD5, UART3 PA4/PA5 or PJ0/PJ1, UART4 PA2/PA3 or PK0/PK1, UART5
// PC6/PC7, UART6 PP0/PP1, UART7 PC4/PC5. The outside world's end of a UART's
// receive line (uartRxIn(n)) drives the first of its receive pins.
// The hibernation module keeps its RTC and memory through a system reset.
//
// The board runs the firmware image unmodified, in virtual time that depends
// only on the image and the inputs.
#pragma once

#include <cstdint>
#include <functional>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/elf_image.h"
#include "core/peripheral.h"
#include "core/scheduler.h"
#include "core/wire.h"
#include "cpu/cortex_m4.h"
#include "cpu/nvic.h"
#include "cpu/systick.h"
#include "cpu/system_bus.h"
#include "periph/eeprom.h"
#include "periph/flash_ctl.h"
#include "periph/adc.h"
#include "periph/analog_inputs.h"
#include "periph/gpio.h"
#include "periph/hibernation.h"
#include "periph/i2c.h"
#include "periph/pwm.h"
#include "periph/rom.h"
#include "periph/ssi.h"
#include "periph/sysctl.h"
#include "periph/timer.h"
#include "periph/uart.h"
#include "periph/udma.h"
#include "periph/watchdog.h"

namespace tm4c {

// How the board starts. A plain aggregate: Board(image, {.sramSeed = 7}).
struct BoardConfig {
  // Seed of the pattern SRAM holds at power-up: the chip's SRAM powers up
  // holding no particular value, never all zeros. The same seed gives the
  // same pattern, so runs stay repeatable.
  uint32_t sramSeed = 0x1294C0DE;

  // Skip idle loops up to the next event instead of running them block by
  // block (see CortexM4::setFastForward). The output of a run does not
  // depend on it.
  bool fastForward = true;

  // The flash's content at power-up, all kFlashSize bytes of it (a run's
  // saved flash): the image's segments are not programmed over it, though
  // its symbols still name addresses. Empty: the image programmed into
  // erased flash (0xFF wherever the image does not fill).
  std::vector<uint8_t> flash{};

  // The EEPROM's words at power-up, eeprom::kBytes bytes little-endian (a
  // run's saved EEPROM). Empty: erased, every word 0xFFFFFFFF.
  std::vector<uint8_t> eeprom{};
};

// What reset the chip: AIRCR.SYSRESETREQ, a watchdog's second time-out, or a
// debugger (GDB's `monitor reset`).
enum class ResetCause : uint8_t { Software, Watchdog0, Watchdog1, Debugger };
// "software (AIRCR.SYSRESETREQ)", "watchdog 0", ...
const char* resetCauseName(ResetCause cause);

class Board : public GuestErrors {
 public:
  static constexpr uint32_t kFlashBase = 0x00000000, kFlashSize = 0x00100000;
  static constexpr uint32_t kSramBase = 0x20000000, kSramSize = 0x00040000;
  static constexpr uint32_t kResetClockHz = 16'000'000;  // PIOSC
  static constexpr uint32_t kCrystalHz = 25'000'000;
  static constexpr unsigned kUarts = 8, kTimers = 8, kGpioPorts = 15, kSsis = 4, kI2cs = 10;
  // The GPIO ports' letters in order: a port's bit in RCGCGPIO is its index.
  static constexpr char kPortLetters[] = "ABCDEFGHJKLMNPQ";
  static constexpr unsigned kUart0Irq = 5, kUart2Irq = 33, kWatchdogIrq = 18, kFlashIrq = 29;
  static constexpr unsigned kHibernationIrq = 41;
  static constexpr unsigned kUdmaSoftwareIrq = 44, kUdmaErrorIrq = 45;
  static constexpr int kUart0Exception = 16 + kUart0Irq;

  // Throws ImageError when the image cannot run on this chip.
  explicit Board(const ElfImage& image, BoardConfig config = {});

  // A reset of the processor alone, as a core-only reset or a debugger
  // restarting at the reset vector leaves the chip: the core and the NVIC
  // start again from the vector table; SRAM, system control (clocks, PLL)
  // and the peripherals keep their state.
  void resetCore();

  // The pattern SRAM holds at power-up for `seed`, a byte at `offset` into
  // SRAM. Never zero.
  static uint8_t sramPowerUpByte(uint32_t seed, uint32_t offset);

  void runFor(Picos duration) { runUntil(now() + duration); }
  void runUntil(Picos end);
  // Runs until the processor is about to execute `address`, or `limit`.
  // Returns whether it got there.
  bool runToAddress(uint32_t address, Picos limit);
  Picos now() const { return clock.now(); }

  // Debugger support. runUntil also returns early when the processor stops
  // at a breakpoint, a watchpoint or (with cpu.stopAtFaultEntry) a fault
  // handler's entry, or after requestStop(); cpu.state() tells which.
  // One instruction (or the entry of an interrupt that is due), with the
  // events that fall due in its time.
  CortexM4::State step();
  // Ends runUntil at the next block boundary.
  void requestStop();
  // The chip's reset: every model and the processor back to their reset
  // state, the processor at the reset vector. SRAM keeps its contents,
  // virtual time runs on, and RESC adds the cause (a debugger's reset is
  // made as OpenOCD makes it on this chip, through SYSRESETREQ: RESC.SW).
  void resetChip(ResetCause cause = ResetCause::Debugger);
  // A reset asked for while the processor runs (SYSRESETREQ, a watchdog):
  // it takes effect at the end of the processor's block.
  void requestReset(ResetCause cause);
  // Resets since power-up, of the chip or of the processor alone.
  uint64_t resets() const { return resets_; }
  // Each reset of the chip, when and why, as it happens.
  using ResetListener = std::function<void(Picos, ResetCause)>;
  void onReset(ResetListener listener) { resetListeners_.push_back(std::move(listener)); }

  // The firmware stopped for good: parked in a fault or default handler, or
  // the processor halted.
  bool halted() const { return !haltReport_.empty(); }
  // The peripherals run on without the processor, as the chip's clocks and
  // peripherals do while its core is stuck in a fault loop: time advances
  // from event to event until `done()` holds or `limit` is reached.
  void runPeripheralsUntil(Picos limit, const std::function<bool()>& done);
  // A UART has a character on its transmit line or one in its FIFO that it
  // will send.
  bool uartsSending() const;
  const std::string& haltReport() const { return haltReport_; }

  // Memory by symbol, for tests and reports.
  uint32_t address(const std::string& symbol) const;
  uint8_t read8(uint32_t address) const;
  uint32_t read32(uint32_t address) const;
  void write8(uint32_t address, uint8_t value);
  void write32(uint32_t address, uint32_t value);
  std::string symbolize(uint32_t address) const { return image_.symbolize(address); }
  // The whole flash as it is now, kFlashSize bytes.
  std::vector<uint8_t> flashContent() const;
  std::vector<uint8_t> eepromContent() const { return eeprom.content(); }
  const ElfImage& image() const { return image_; }

  // A peripheral's register by name, "PERIPHERAL.REGISTER" as the datasheet
  // names them ("UART0.CTL", "GPION.DATA", "TIMER2.TAV"); none when the board
  // has no such register.
  struct Register {
    Peripheral* peripheral = nullptr;
    uint32_t offset = 0;
  };
  std::optional<Register> findRegister(const std::string& name);

  // Pins by name ("PA1", "PK7").
  PinLevel pin(const std::string& name) const;
  // The outside world's voltage on analog input pin `name` ("PE3": AIN0),
  // from now on, or from time `at` (not before now). Throws
  // std::invalid_argument for a pin with no analog input.
  void setAnalog(const std::string& name, double volts);
  void setAnalogAt(const std::string& name, double volts, Picos at);
  // The die temperature the internal sensor reports (25 degrees C unless set).
  void setDieTemperature(double celsius) { analog.setDieCelsius(celsius); }
  // Whether the chip brings pin `index` of port `port` out: the 128-pin
  // package has PA0-7, PB0-5, PC0-7, PD0-7, PE0-5, PF0-4, PG0-1, PH0-3,
  // PJ0-1, PK0-7, PL0-7, PM0-7, PN0-5, PP0-5 and PQ0-4.
  static bool hasPin(char port, unsigned index);
  // Those 90 pins' names, port by port ("PA0" ... "PQ4").
  static const std::vector<std::string>& pinNames();
  // Every level change of a pin, delivered in time order once no earlier
  // change can follow (a block's register writes and the events inside its
  // span are sorted first).
  using PinListener = std::function<void(Picos, const std::string& pin, PinLevel)>;
  void onPinChange(PinListener listener) { pinListeners_.push_back(std::move(listener)); }
  // runUntil returns at the first change of pin `index` of port `port`
  // (then delivered), at the block boundary after it, as after requestStop():
  // a change is seen promptly, at the same point whether idle loops are
  // skipped or not. One pin at a time; clearStopAtPinChange() ends it.
  void stopAtPinChange(char port, unsigned index) { stopPin_ = {port, index}; }
  void clearStopAtPinChange() { stopPin_ = {}; }
  // A pin the firmware set up as an output or gave to a peripheral (DEN with
  // DIR or AFSEL), with its level then; in time order with the changes.
  void onPinConfigured(PinListener listener) { configuredListeners_.push_back(std::move(listener)); }

  // Guest errors. A firmware that repeats one mistake in a loop makes the
  // same report (message and PC) millions of times: each distinct report is
  // formatted with its PC and symbol, kept and passed to onGuestError once;
  // its repeats are only counted, which costs little. A report that names
  // its site (an access where nothing is modelled) is one per site and PC,
  // whatever address each access had, and its repeats cost no formatting at
  // all: a store sweeping peripheral space is one report. Past
  // kDistinctGuestErrors distinct reports, further new ones are counted only.
  void guestError(const std::string& message) override;
  bool repeated(const void* site, uint32_t address) override;
  void guestErrorAt(const void* site, uint32_t address, const std::string& message) override;
  static constexpr size_t kKeptGuestErrors = 1000;
  static constexpr size_t kDistinctGuestErrors = 10000;
  // The first kKeptGuestErrors distinct reports, in order.
  const std::vector<std::string>& guestErrors() const { return guestErrors_; }
  // Every report, repeats included.
  uint64_t guestErrorCount() const { return guestErrorCount_; }
  // Distinct reports made more than once, with how many times in all and,
  // for a report with a site, the lowest and highest address accessed, in
  // the order they were first made.
  struct RepeatedReport {
    std::string line;
    uint64_t count;
    uint32_t lowest, highest;  // equal for a report without a site
  };
  std::vector<RepeatedReport> repeatedGuestErrors() const;
  // Reports neither passed on nor counted as repeats, past kDistinctGuestErrors.
  uint64_t untrackedGuestErrors() const { return untrackedGuestErrors_; }
  std::function<void(const std::string&)> onGuestError;

  SystemClock clock{kResetClockHz};
  Scheduler scheduler{clock};
  Nvic nvic{*this};
  SysTick sysTick{clock, scheduler, *this};
  SysCtl sysctl{clock, scheduler, *this};
  FlashController flashCtl{scheduler,
                           {[this](uint32_t a) { return read32(a); },
                            [this](uint32_t a, uint32_t word) {
                              write32(a, word);
                              cpu.codeRewritten(a, a + 4);
                            }},
                           *this};
  Eeprom eeprom{scheduler, *this};
  // GPIO ports A-H and J on their APB apertures, and at 0x40058000 + 4 KiB x
  // n on the AHB once GPIOHBCTL selects it; K-Q on the AHB (their only bus).
  GpioPort portA{'A', 0x40004000, *this};
  GpioPort portB{'B', 0x40005000, *this};
  GpioPort portC{'C', 0x40006000, *this};
  GpioPort portD{'D', 0x40007000, *this};
  GpioPort portE{'E', 0x40024000, *this};
  GpioPort portF{'F', 0x40025000, *this};
  GpioPort portG{'G', 0x40026000, *this};
  GpioPort portH{'H', 0x40027000, *this};
  GpioPort portJ{'J', 0x4003D000, *this};
  GpioPort portK{'K', 0x40061000, *this};
  GpioPort portL{'L', 0x40062000, *this};
  GpioPort portM{'M', 0x40063000, *this};
  GpioPort portN{'N', 0x40064000, *this};
  GpioPort portP{'P', 0x40065000, *this, true};
  GpioPort portQ{'Q', 0x40066000, *this, true};
  Uart uart0{"UART0", 0x4000C000, scheduler, *this};
  Uart uart1{"UART1", 0x4000D000, scheduler, *this};
  Uart uart2{"UART2", 0x4000E000, scheduler, *this};
  Uart uart3{"UART3", 0x4000F000, scheduler, *this};
  Uart uart4{"UART4", 0x40010000, scheduler, *this};
  Uart uart5{"UART5", 0x40011000, scheduler, *this};
  Uart uart6{"UART6", 0x40012000, scheduler, *this};
  Uart uart7{"UART7", 0x40013000, scheduler, *this};
  GpTimer timer0{"TIMER0", 0x40030000, clock, scheduler, *this};
  GpTimer timer1{"TIMER1", 0x40031000, clock, scheduler, *this};
  GpTimer timer2{"TIMER2", 0x40032000, clock, scheduler, *this};
  GpTimer timer3{"TIMER3", 0x40033000, clock, scheduler, *this};
  GpTimer timer4{"TIMER4", 0x40034000, clock, scheduler, *this};
  GpTimer timer5{"TIMER5", 0x40035000, clock, scheduler, *this};
  GpTimer timer6{"TIMER6", 0x400E0000, clock, scheduler, *this};
  GpTimer timer7{"TIMER7", 0x400E1000, clock, scheduler, *this};
  Rom rom{*this};
  Pwm pwm0{clock, scheduler, *this};
  AnalogInputs analog;
  Adc adc0{"ADC0", 0x40038000, scheduler, analog, [this](uint32_t cc) { return adcClockHz(cc); }, *this};
  Adc adc1{"ADC1", 0x40039000, scheduler, analog, [this](uint32_t cc) { return adcClockHz(cc); }, *this};
  Watchdog watchdog0{"WATCHDOG0", 0x40000000, Watchdog::Clock::System, clock, scheduler, *this};
  Watchdog watchdog1{"WATCHDOG1", 0x40001000, Watchdog::Clock::Piosc, clock, scheduler, *this};
  Ssi ssi0{"SSI0", 0x40008000, clock, scheduler, *this};
  Ssi ssi1{"SSI1", 0x40009000, clock, scheduler, *this};
  Ssi ssi2{"SSI2", 0x4000A000, clock, scheduler, *this};
  Ssi ssi3{"SSI3", 0x4000B000, clock, scheduler, *this};
  I2c i2c0{"I2C0", 0x40020000, clock, scheduler, *this};
  I2c i2c1{"I2C1", 0x40021000, clock, scheduler, *this};
  I2c i2c2{"I2C2", 0x40022000, clock, scheduler, *this};
  I2c i2c3{"I2C3", 0x40023000, clock, scheduler, *this};
  I2c i2c4{"I2C4", 0x400C0000, clock, scheduler, *this};
  I2c i2c5{"I2C5", 0x400C1000, clock, scheduler, *this};
  I2c i2c6{"I2C6", 0x400C2000, clock, scheduler, *this};
  I2c i2c7{"I2C7", 0x400C3000, clock, scheduler, *this};
  I2c i2c8{"I2C8", 0x400B8000, clock, scheduler, *this};
  I2c i2c9{"I2C9", 0x400B9000, clock, scheduler, *this};
  Hibernation hibernation{scheduler, *this};
  CortexM4 cpu{clock, nvic, *this};
  // The uDMA, a bus master beside the processor: flash read only, SRAM, and
  // the peripherals' registers.
  SystemBus dmaBus{cpu.memoryMap(),
                   {{kFlashBase, kFlashSize, false}, {kSramBase, kSramSize, true}},
                   [this](uint32_t a, void* d, size_t n) { cpu.readMemory(a, d, n); },
                   [this](uint32_t a, const void* d, size_t n) { cpu.writeMemory(a, d, n); }};
  Udma udma{scheduler, dmaBus, *this};
  // The outside world's ends of the UARTs' receive lines.
  std::array<Wire, kUarts> uartRxLines;
  Wire& uart0RxIn = uartRxLines[0];  // into PA0
  Wire& uart2RxIn = uartRxLines[2];  // into PA6

  Uart& uart(unsigned n) { return *uarts_.at(n); }
  GpTimer& timer(unsigned n) { return *timers_.at(n); }
  Ssi& ssi(unsigned n) { return *ssis_.at(n); }
  // A device on SSI n's bus: `answer` gives each frame it shifts back,
  // driven onto the XDAT1 pin (idle high) bit by bit.
  void attachSsiDevice(unsigned n, std::function<uint16_t(unsigned bits)> answer);
  I2c& i2c(unsigned n) { return *i2cs_.at(n); }
  // A device on I2C n's bus, on its first pin pair (I2C0 PB2/PB3, ...): the
  // bus's pull-ups hold both lines high where nothing pulls them low, and
  // the device pulls SDA. The device must outlive the board.
  void attachI2cDevice(unsigned n, I2cDevice& device);
  // The SCL and SDA pins of I2C n's first pair, as "PB2".
  static std::string i2cSclPin(unsigned n);
  static std::string i2cSdaPin(unsigned n);
  // The port named by `letter` ('A' ... 'Q'), or nullptr.
  GpioPort* port(char letter) { return portOf(letter); }
  // The first receive pin of UART n, as "PA6".
  static std::string uartRxPin(unsigned n);

 private:
  void loadImage(bool program);
  void loadFlash(const std::vector<uint8_t>& content);
  void fillSram(uint32_t seed);
  void noteHalt(CortexM4::State state);
  void takePendingReset();
  // The ADC clock ADCCC's value `cc` selects, in Hz (0: not running).
  uint64_t adcClockHz(uint32_t cc) const;
  void wireAdcs();
  void wireTimerPins();
  void wirePwm();
  // Parked in a fault handler with a watchdog armed to reset: the peripherals
  // run on to the reset, up to `end`. Returns whether it came.
  bool waitForWatchdogReset(Picos end);
  void deliverPinChanges(Picos upTo);
  void wirePins(GpioPort& port);
  void mapGpioPort(unsigned index);
  void wireUart(unsigned n);
  void wireSsi(unsigned n);
  void wireI2c(unsigned n);
  void wireUdma();
  GpioPort* portOf(char letter);
  const GpioPort* portOf(char letter) const;
  std::vector<Peripheral*> peripherals();

  std::array<GpioPort*, kGpioPorts> ports_{&portA, &portB, &portC, &portD, &portE, &portF, &portG, &portH,
                                           &portJ, &portK, &portL, &portM, &portN, &portP, &portQ};
  std::array<Uart*, kUarts> uarts_{&uart0, &uart1, &uart2, &uart3, &uart4, &uart5, &uart6, &uart7};
  std::array<Ssi*, kSsis> ssis_{&ssi0, &ssi1, &ssi2, &ssi3};
  std::array<I2c*, kI2cs> i2cs_{&i2c0, &i2c1, &i2c2, &i2c3, &i2c4, &i2c5, &i2c6, &i2c7, &i2c8, &i2c9};
  std::array<GpTimer*, kTimers> timers_{&timer0, &timer1, &timer2, &timer3, &timer4, &timer5, &timer6, &timer7};

  ElfImage image_;
  struct PinChange {
    Picos time;
    uint64_t order;
    std::string pin;
    PinLevel level;
    bool configured;  // not a change: the pin was set up (onPinConfigured)
  };
  std::vector<PinListener> pinListeners_, configuredListeners_;
  struct {
    char port = 0;
    unsigned index = 0;
  } stopPin_;
  std::vector<PinChange> pendingPinChanges_;
  uint64_t pinChangeOrder_ = 0;
  std::vector<std::string> guestErrors_;
  uint64_t guestErrorCount_ = 0, untrackedGuestErrors_ = 0;
  struct DistinctReport {
    const void* site;     // nullptr: told apart by its message
    std::string message;  // of a report without a site
    uint32_t pc;
    std::string line;  // with the PC and symbol
    uint64_t count;
    uint32_t lowest, highest;  // addresses of a report with a site
  };
  // The distinct report of (`site`, `message`) at `pc`, or nullptr.
  DistinctReport* findReport(size_t hash, const void* site, const std::string* message, uint32_t pc);
  void addReport(size_t hash, const void* site, const std::string& message, uint32_t pc, uint32_t address);
  std::vector<DistinctReport> distinctGuestErrors_;  // in the order first made
  // Indices into distinctGuestErrors_ by a hash of message and PC, so a repeat
  // is found without allocating.
  std::unordered_multimap<size_t, size_t> distinctByHash_;
  std::string haltReport_;
  bool stopRequested_ = false;
  uint64_t resets_ = 0;
  std::optional<ResetCause> pendingReset_;
  std::vector<ResetListener> resetListeners_;
};

const char* exceptionName(int exception);

}  // namespace tm4c
