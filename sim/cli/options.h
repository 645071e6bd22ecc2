// The command line of tm4c-sim.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/analog_stimulus.h"
#include "cli/pin_stimulus.h"
#include "cli/trace_selection.h"
#include "core/duration.h"
#include "core/time.h"

namespace tm4c {

// What the command line attaches to UART n: --uartN-log, --uartN-in, --uartN-pty.
struct UartOptions {
  std::string logPath;  // every byte transmitted
  std::string inPath;   // bytes fed into the receive line
  bool pty = false;     // the UART on a pseudo-terminal
  std::optional<double> baud;  // --uartN-baud: the input's rate, whatever the firmware set
};
constexpr unsigned kUartCount = 8;

// What the command line attaches to SSI n's bus: --ssiN-in, --ssiN-log.
struct SsiOptions {
  std::string inPath;   // the bytes a device answers, one frame each
  std::string logPath;  // the frame signal and every frame
};
constexpr unsigned kSsiCount = 4;

// A 24C-series EEPROM the command line puts on I2C n's bus: --i2cN-eeprom.
struct I2cEepromOption {
  uint8_t address = 0;  // 7-bit device address
  uint32_t size = 0;    // bytes; 0: no EEPROM on the bus
  std::string path;     // its content, kept across runs; empty: starts erased, not kept
};
constexpr unsigned kI2cCount = 10;

struct Options {
  std::string firmware;
  std::optional<Picos> duration;  // none: run until SIGINT, SIGTERM or SIGHUP
  std::string vcdPath;
  bool vcdBus = false;             // --vcd-bus: also write the PK bus as an 8-bit vector
  TraceSelection trace;            // --trace LIST: the pins traced (default: those the firmware configures)
  std::array<UartOptions, kUartCount> uart;
  std::array<SsiOptions, kSsiCount> ssi;
  std::array<I2cEepromOption, kI2cCount> i2cEeprom;
  std::vector<PinStimulus> pins;   // --pin, once per pin
  std::vector<AnalogStimulus> analog;  // --analog, once per pin
  std::optional<double> dieCelsius;    // --die-temp: what the ADC's temperature sensor reports
  std::string summaryJsonPath;     // --summary-json FILE
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::optional<uint16_t> gdbPort;  // --gdb PORT (1..65535), listen on 127.0.0.1:PORT
  bool gdbWait = false;             // --gdb-wait: hold at reset until a debugger continues (needs --gdb)
  bool ptyWait = false;             // --pty-wait: hold at reset until each --uartN-pty terminal is opened
  std::optional<bool> realtime;     // --realtime / --no-realtime; nullopt = default rule
  bool fastForward = true;          // --no-fast-forward sets false
  std::optional<uint32_t> sramSeed;  // --sram-seed N (decimal or 0x hex): SRAM power-up pattern seed
  std::string scenarioPath;          // --scenario FILE.yaml: steps judged against the run (exit_code::kScenarioFailed)
  std::string junitPath;             // --junit FILE: the scenario's verdict as JUnit XML (needs --scenario)
  std::string flashPath;              // --flash FILE: the flash's content, kept across runs
  std::string eepromPath;             // --eeprom FILE: the EEPROM's words, kept across runs
  bool strict = false;               // --strict: the first guest error ends the run (exit_code::kGuestError)
};

// The longest --for: the board's time is a 64-bit count of picoseconds.
constexpr Picos kLongestRun = UINT64_MAX - 1;

// The value of --i2cN-eeprom, ADDR:SIZE[:FILE]; `option` names it in the
// one-line message of the std::invalid_argument thrown when it is wrong.
I2cEepromOption parseI2cEeprom(const std::string& option, const std::string& text);

// Throws std::invalid_argument with a one-line message on a bad command line.
Options parseOptions(const std::vector<std::string>& args);

// The text of --help: every option with its default and an example, and the
// exit statuses.
std::string usageText();

}  // namespace tm4c
