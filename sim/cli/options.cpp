#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <stdexcept>
#include <utility>

#include "board/board.h"
#include "cli/exit_codes.h"
#include "periph/i2c_eeprom.h"

namespace tm4c {

namespace {

std::invalid_argument bad(const std::string& message) { return std::invalid_argument(message); }

// One option: its name, the name of its value (none for a flag), what it
// does, its default and an example, and how its value is stored.
// A name with N ("--uartN-log") stands for one option per UART, N 0-7 (per
// SSI, N 0-3, for "--ssiN-log"); the number is passed to `store`.
struct Spec {
  const char* name;
  const char* value;  // nullptr: a flag
  const char* help;
  const char* byDefault;
  const char* example;
  std::function<void(Options&, const std::string& value, unsigned uart)> store;
  bool repeatable = false;  // given once per pin, not once in all
};

// "--for 99999999999h": refuses a duration the board cannot count to, naming the limit.
Picos durationValue(const std::string& text) {
  const auto d = parseDuration(text);
  if (d && *d > 0) return *d;
  // A number and a unit that parse, but too many picoseconds: say how far the board can go.
  const size_t unitAt = text.find_first_not_of("0123456789.");
  const std::string number = text.substr(0, unitAt);
  const bool wellFormed = unitAt != std::string::npos && number.find_first_of("0123456789") != std::string::npos &&
                          number.find('.') == number.rfind('.') && parseDuration("1" + text.substr(unitAt));
  if (!d && wellFormed)
    throw bad("--for " + text + ": longer than the longest run, " + std::to_string(kLongestRun / (3600 * kPicosPerS)) +
              "h (about " + std::to_string(kLongestRun / (86400 * kPicosPerS)) +
              " days, 2^64 ps of virtual time); give a shorter duration, e.g. --for 1h");
  throw bad("--for " + text +
            ": not a positive duration; give a number and a unit (ns, us, ms, s, min, h), e.g. --for 1s");
}

// --uartN-baud: the UART's clock divided by 16 x the smallest divisor (1)
// at 120 MHz with CTL.HSE (divided by 8) is 15 Mbaud; 50 baud is slower than
// any terminal offers.
constexpr uint64_t kMinBaud = 50, kMaxBaud = 15'000'000;

uint64_t numberValue(const std::string& option, const std::string& text, uint64_t max, const std::string& what) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos || digits.size() > 20)
    throw bad(option + " " + text + ": not a number; give " + what);
  errno = 0;
  const unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno == ERANGE || v > max) throw bad(option + " " + text + ": out of range; give " + what);
  return v;
}

}  // namespace

I2cEepromOption parseI2cEeprom(const std::string& option, const std::string& text) {
  const std::string example = "e.g. " + option + " 0x50:32K:eeprom.bin";
  const std::string head = option + " " + text + ": ";
  const size_t colon = text.find(':');
  if (colon == std::string::npos) throw bad(head + "give ADDR:SIZE or ADDR:SIZE:FILE, " + example);
  const size_t second = text.find(':', colon + 1);
  auto number = [&](const std::string& part, uint64_t max, const std::string& what) {
    try {
      return numberValue(option, part, max, what);
    } catch (const std::invalid_argument&) {
      throw bad(head + (part.empty() ? "nothing" : part) + " is not " + what + ", " + example);
    }
  };
  I2cEepromOption o;
  const uint64_t address = number(text.substr(0, colon), 0x7F, "a 7-bit device address (0x08-0x77)");
  std::string size = text.substr(colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);
  uint64_t unit = 1;
  if (!size.empty() && (size.back() == 'K' || size.back() == 'k')) {
    unit = 1024;
    size.pop_back();
  }
  const uint64_t bytes = number(size, I2cEeprom::kLargest, "a size in bytes (128 to 128K)") * unit;
  if (!I2cEeprom::validSize(static_cast<uint32_t>(bytes)))
    throw bad(head + "not the size of a 24C part; give a power of two from 128 to 128K (24C01 to 24C1024), " + example);
  const unsigned taken = I2cEeprom::addressesTaken(static_cast<uint32_t>(bytes));
  if (address < 0x08 || address + taken - 1 > 0x77 || address % taken)
    throw bad(head + "a part of this size answers at " + std::to_string(taken) +
              " device address(es) from ADDR; give ADDR in 0x08-0x77" +
              (taken > 1 ? ", a multiple of " + std::to_string(taken) : std::string()) + ", " + example);
  o.address = static_cast<uint8_t>(address);
  o.size = static_cast<uint32_t>(bytes);
  if (second != std::string::npos) {
    o.path = text.substr(second + 1);
    if (o.path.empty()) throw bad(head + "no FILE after the second ':'; give one or leave out the ':', " + example);
  }
  return o;
}

namespace {

const std::vector<Spec>& specs() {
  static const std::vector<Spec> table = {
      {"--for", "DURATION",
       "virtual time to run; units ns, us, ms, s, min, h; at most 5124h", "until SIGINT, SIGTERM or SIGHUP",
       "--for 1s", [](Options& o, const std::string& v, unsigned) { o.duration = durationValue(v); }},
      {"--vcd", "FILE",
       "write every level change of the traced pins (see --trace) and the --pin pins as a VCD (1 ns, one wire a pin)",
       "no VCD", "--vcd trace.vcd", [](Options& o, const std::string& v, unsigned) { o.vcdPath = v; }},
      {"--trace", "LIST",
       "the pins traced into the VCD and the summary: pins (PN1), ranges (PF0-4), ports (PK), auto (each pin "
       "the firmware makes an output or gives to a peripheral, from then on), all (every pin)",
       "auto", "--trace auto,PJ0-1", [](Options& o, const std::string& v, unsigned) { o.trace = parseTraceSelection(v); }},
      {"--vcd-bus", nullptr, "also write the bus PK0-PK7 as the 8-bit vector PK (GTKWave; PulseView refuses vectors)",
       "pins only", "--vcd trace.vcd --vcd-bus", [](Options& o, const std::string&, unsigned) { o.vcdBus = true; }},
      {"--uartN-log", "FILE",
       "write every byte UART N (0-7) transmits: start-bit time in ns, byte in hex", "no log",
       "--uart0-log /dev/stdout", [](Options& o, const std::string& v, unsigned n) { o.uart[n].logPath = v; }},
      {"--uartN-in", "FILE",
       "feed the file's bytes into UART N's receive pin (U0RX PA0, U2RX PA6, ...) from 100 ms on, at the baud "
       "rate and format the firmware set, while its receiver is on",
       "line idle", "--uart2-in gps.nmea", [](Options& o, const std::string& v, unsigned n) { o.uart[n].inPath = v; }},
      {"--uartN-pty", nullptr,
       "connect UART N to a pseudo-terminal, its name printed at start; typed bytes reach the pin at the "
       "firmware's baud rate (the terminal's own speed setting does not matter)",
       "no terminal", "--uart2-pty", [](Options& o, const std::string&, unsigned n) { o.uart[n].pty = true; }},
      {"--ssiN-in", "FILE",
       "a device on SSI N's bus (0-3): it answers each frame with the file's next byte (two bytes, high first, for "
       "frames over 8 bits) on XDAT1, all ones once the file is spent",
       "no device, XDAT1 floating", "--ssi0-in flash-id.bin",
       [](Options& o, const std::string& v, unsigned n) { o.ssi[n].inPath = v; }},
      {"--ssiN-log", "FILE",
       "write SSI N's bus as the master drives it: the frame signal's changes (time in ns, fss 0/1) and every frame "
       "(start time in ns, sent and received in hex)",
       "no log", "--ssi0-log spi.log", [](Options& o, const std::string& v, unsigned n) { o.ssi[n].logPath = v; }},
      {"--i2cN-eeprom", "ADDR:SIZE[:FILE]",
       "a 24C-series EEPROM on I2C N's bus (0-9, its first pin pair: I2C0 PB2/PB3) at 7-bit address ADDR, SIZE "
       "bytes (128 to 128K, a power of two; K = 1024), with the bus's pull-ups; FILE keeps its content across "
       "runs: started from when it exists, else erased (all 0xFF), written back whole at the end",
       "nothing on the bus", "--i2c0-eeprom 0x50:32K:eeprom.bin",
       [](Options& o, const std::string& v, unsigned n) {
         o.i2cEeprom[n] = parseI2cEeprom("--i2c" + std::to_string(n) + "-eeprom", v);
       }},
      {"--pty-wait", nullptr, "hold the board at reset until a program opens each --uartN-pty terminal",
       "start at once", "--uart0-pty --pty-wait --for 2s", [](Options& o, const std::string&, unsigned) { o.ptyWait = true; }},
      {"--uartN-baud", "RATE",
       "send --uartN-in or --uartN-pty bytes at RATE baud (50-15000000) whatever the firmware set: a "
       "mismatched partner",
       "the firmware's rate", "--uart0-baud 9600",
       [](Options& o, const std::string& v, unsigned n) {
         const std::string option = "--uart" + std::to_string(n) + "-baud";
         o.uart[n].baud = static_cast<double>(
             numberValue(option, v, kMaxBaud, "a baud rate 50-15000000, e.g. " + option + " 9600"));
         if (*o.uart[n].baud < kMinBaud)
           throw bad(option + " " + v + ": out of range; give a baud rate 50-15000000, e.g. " + option + " 9600");
       }},
      {"--pin", "PIN=LEVEL@TIME,...",
       "drive an input pin from outside over time: LEVEL 0, 1 or z (let go) from TIME on; once per pin; "
       "the pin is added to --vcd; a pin the firmware drives keeps the firmware's level (said on stderr)",
       "pins undriven", "--pin PJ0=1@0,0@10ms,1@12ms",
       [](Options& o, const std::string& v, unsigned) {
         PinStimulus stimulus = parsePinStimulus(v);
         for (const auto& other : o.pins)
           if (other.pin == stimulus.pin) throw bad("--pin " + stimulus.pin + " given twice; list all its changes in one --pin");
         o.pins.push_back(std::move(stimulus));
       },
       true},
      {"--flash", "FILE",
       "keep the flash in FILE across runs: start from its 1 MiB (the image is not programmed over it) when it "
       "exists, else from the image in erased flash; the final content is written back to FILE",
       "flash starts from the image, not kept", "--flash settings.bin",
       [](Options& o, const std::string& v, unsigned) { o.flashPath = v; }},
      {"--eeprom", "FILE",
       "keep the EEPROM's 6 KiB in FILE across runs: start from it when it exists, else erased (all 0xFF); the "
       "final content is written back to FILE",
       "EEPROM starts erased, not kept", "--eeprom settings.eeprom",
       [](Options& o, const std::string& v, unsigned) { o.eepromPath = v; }},
      {"--analog", "PIN=VOLTS@TIME,...|PIN=FILE",
       "set an analog input pin's voltage over time (AIN0-19: PE0-5, PD0-7, PB4-5, PK0-3), converted against "
       "the reference the firmware chose; or read TIME VOLTS lines from FILE; once per pin",
       "0 V", "--analog PE3=1.65V@0,0.5V@10ms",
       [](Options& o, const std::string& v, unsigned) {
         AnalogStimulus stimulus = parseAnalogStimulus(v);
         for (const auto& other : o.analog)
           if (other.pin == stimulus.pin)
             throw bad("--analog " + stimulus.pin + " given twice; list all its voltages in one --analog");
         o.analog.push_back(std::move(stimulus));
       },
       true},
      {"--die-temp", "CELSIUS", "the die temperature the ADC's internal sensor reports (-40 to 125)", "25",
       "--die-temp 60",
       [](Options& o, const std::string& v, unsigned) {
         char* end = nullptr;
         const double c = std::strtod(v.c_str(), &end);
         if (v.empty() || *end || !(c >= -40 && c <= 125))
           throw bad("--die-temp " + v + ": not a temperature the chip runs at; give degrees C, -40 to 125, "
                     "e.g. --die-temp 60");
         o.dieCelsius = c;
       }},
      {"--summary-json", "FILE", "write the summary's figures as JSON, for scripts and CI", "none",
       "--summary-json run.json", [](Options& o, const std::string& v, unsigned) { o.summaryJsonPath = v; }},
      {"--quiet", nullptr, "no summary; errors and guest errors still go to stderr", "summary on stdout", "--quiet",
       [](Options& o, const std::string&, unsigned) { o.quiet = true; }},
      {"--gdb", "PORT", "serve the GDB remote protocol on 127.0.0.1:PORT (1-65535)", "no debugger",
       "--gdb 3333",
       [](Options& o, const std::string& v, unsigned) {
         o.gdbPort = static_cast<uint16_t>(numberValue("--gdb", v, 65535, "a TCP port 1-65535, e.g. --gdb 3333"));
         if (*o.gdbPort == 0) throw bad("--gdb 0: not a port; give a TCP port 1-65535, e.g. --gdb 3333");
       }},
      {"--gdb-wait", nullptr, "hold the board at reset until the debugger continues (needs --gdb)", "start at once",
       "--gdb 3333 --gdb-wait", [](Options& o, const std::string&, unsigned) { o.gdbWait = true; }},
      {"--realtime", nullptr, "pace virtual time to the wall clock", "paced only with a pty or --gdb",
       "--realtime", [](Options& o, const std::string&, unsigned) { o.realtime = true; }},
      {"--no-realtime", nullptr, "run as fast as the host allows, even with a pty or --gdb", "see --realtime",
       "--uart0-pty --no-realtime", [](Options& o, const std::string&, unsigned) { o.realtime = false; }},
      {"--no-fast-forward", nullptr, "execute idle waits instruction by instruction (same results, slower)",
       "idle waits skipped", "--no-fast-forward", [](Options& o, const std::string&, unsigned) { o.fastForward = false; }},
      {"--sram-seed", "N", "seed of the SRAM power-up pattern, decimal or 0x hex", "a fixed seed",
       "--sram-seed 0x1234",
       [](Options& o, const std::string& v, unsigned) {
         o.sramSeed = static_cast<uint32_t>(
             numberValue("--sram-seed", v, UINT32_MAX, "a 32-bit number, decimal or 0x hex, e.g. --sram-seed 0x1234"));
       }},
      {"--strict", nullptr,
       "end the run at the first guest error (an access to something not modelled, a bus fault, an "
       "undefined instruction), with exit status 5",
       "guest errors reported, the run goes on", "--strict", [](Options& o, const std::string&, unsigned) { o.strict = true; }},
      {"--scenario", "FILE.yaml",
       "run the steps of a scenario against the firmware (wait for UART text, write to a UART, drive and judge "
       "pins, check memory and registers); one line per step, a verdict, exit status 6 when a step fails; the "
       "run ends with the scenario unless --for ends it first",
       "none", "--scenario tests/scenarios/fixture.yaml",
       [](Options& o, const std::string& v, unsigned) { o.scenarioPath = v; }},
      {"--junit", "FILE", "write the scenario's verdict as JUnit XML for CI dashboards (needs --scenario)", "none",
       "--scenario s.yaml --junit report.xml", [](Options& o, const std::string& v, unsigned) { o.junitPath = v; }},
      {"--help", nullptr, "print this help and exit", "", "--help", [](Options& o, const std::string&, unsigned) { o.help = true; }},
      {"--version", nullptr, "print the version and the commit it was built from, and exit", "", "--version",
       [](Options& o, const std::string&, unsigned) { o.version = true; }},
  };
  return table;
}

// The table entry of option `name`; for a per-UART or per-SSI option, `uart`
// is its number.
const Spec* find(const std::string& name, unsigned& uart) {
  std::string pattern = name;
  uart = 0;
  for (const auto& [prefix, count] : {std::pair<std::string, unsigned>("--uart", kUartCount), {"--ssi", kSsiCount}, {"--i2c", kI2cCount}}) {
    const size_t at = prefix.size();
    if (name.compare(0, at, prefix) == 0 && name.size() > at + 1 && name[at] >= '0' && name[at] < '0' + int(count) &&
        name[at + 1] == '-') {
      uart = static_cast<unsigned>(name[at] - '0');
      pattern[at] = 'N';
    }
  }
  for (const auto& s : specs())
    if (pattern == s.name) return &s;
  return nullptr;
}

bool looksLikeOption(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

}  // namespace

std::string usageText() {
  std::string text =
      "usage: tm4c-sim FIRMWARE.elf [options]\n"
      "Runs a TM4C1294NCPDT firmware image on the virtual board, in deterministic virtual time.\n"
      "example: tm4c-sim fixture.elf --for 1s --vcd trace.vcd --uart0-log uart0.log\n\noptions:\n";
  for (const auto& s : specs()) {
    std::string head = std::string("  ") + s.name + (s.value ? std::string(" ") + s.value : "");
    if (head.size() < 22) head.resize(22, ' ');
    else head += "\n" + std::string(22, ' ');
    text += head + s.help + "\n";
    if (*s.byDefault) text += std::string(22, ' ') + "default: " + s.byDefault + "; e.g. " + s.example + "\n";
  }
  text +=
      "\nA value that begins with '-' must be joined to its option: --vcd=./-trace.vcd.\n"
      "Each option may be given once (--pin once per pin). An output must not be an input or another output.\n"
      "Regular output files appear complete, under their name, only when the run ends;\n"
      "a FIFO, terminal or /dev/stdout is written as a stream.\n"
      "\nexit status:\n";
  using namespace exit_code;
  const std::pair<int, const char*> codes[] = {
      {kOk, "ran as asked: to --for, or until a signal when there was no --for"},
      {kFirmwareFault, "the firmware halted in a fault or default handler, or locked up"},
      {kUsage, "bad command line"},
      {kBadInput, "bad firmware image, --uartN-in, --ssiN-in, --flash, --eeprom or --i2cN-eeprom file"},
      {kOutputFailed, "an output could not be written, stdout too (run stopped; complete outputs kept)"},
      {kGuestError, "--strict: the firmware made a guest error (reported on stderr); the run ended there"},
      {kScenarioFailed, "--scenario: a step failed (each step's line on stdout says which and why)"},
      {kInternal, "internal error of tm4c-sim; please report it"},
      {kResources, "the address-space limit (ulimit -v) is too low for the CPU library"},
  };
  for (const auto& [code, meaning] : codes) text += "  " + std::to_string(code) + (code < 10 ? "    " : "   ") + meaning + "\n";
  text += "  128+N a run with --for cut short by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP),\n"
          "        or 137 by the debugger's kill; also any run that signal N ended while the reader\n"
          "        of a stream output (a pipe, a FIFO, stdout) had stopped reading\n"
          "  When several apply: 4, then 5, then 1, then 128+N.\n";
  return text;
}

Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  std::set<std::string> seen;
  bool positionalOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (positionalOnly || !looksLikeOption(a)) {
      if (!options.firmware.empty())
        throw bad("more than one firmware file given (" + options.firmware + ", " + a + "); give one .elf");
      options.firmware = a;
      continue;
    }
    if (a == "--") {
      positionalOnly = true;
      continue;
    }
    const size_t equals = a.find('=');
    const std::string name = a == "-h" ? "--help" : a.substr(0, equals);
    unsigned uart = 0;
    const Spec* spec = find(name, uart);
    if (!spec) throw bad("unknown option " + name + "; see tm4c-sim --help");
    if (!seen.insert(name).second && !spec->repeatable) {
      if (name == "--scenario")
        throw bad("--scenario given twice: a run judges one scenario; run tm4c-sim once per scenario file");
      throw bad(name + " given twice; give each option once");
    }
    std::string value;
    if (!spec->value) {
      if (equals != std::string::npos) throw bad(name + " takes no value (" + a + "); give it alone");
    } else if (equals != std::string::npos) {
      value = a.substr(equals + 1);
      if (value.empty()) throw bad(name + "= needs a value after '='; e.g. " + spec->example);
    } else {
      if (i + 1 >= args.size()) throw bad(name + " needs a value; e.g. " + spec->example + ", see tm4c-sim --help");
      value = args[++i];
      // An unset shell variable ("$OUT") gives an empty argument.
      if (value.empty()) throw bad(name + " needs a value, but was given an empty one; e.g. " + spec->example);
      if (looksLikeOption(value))
        throw bad(name + " needs a value, but " + value + " looks like an option; if it is the value, write " + name +
                  "=" + value);
    }
    spec->store(options, value, uart);
  }
  if (options.help || options.version) return options;
  if (options.firmware.empty())
    throw bad("no firmware file given; usage: tm4c-sim FIRMWARE.elf [options], see --help");
  if (seen.count("--realtime") && seen.count("--no-realtime"))
    throw bad("--realtime and --no-realtime contradict each other; give one");
  if (!options.junitPath.empty() && options.scenarioPath.empty())
    throw bad("--junit needs --scenario FILE.yaml: the report is the scenario's verdict");
  if (options.gdbWait && !options.gdbPort) throw bad("--gdb-wait needs --gdb PORT; e.g. --gdb 3333 --gdb-wait");
  if (options.ptyWait && std::none_of(options.uart.begin(), options.uart.end(), [](const UartOptions& u) { return u.pty; }))
    throw bad("--pty-wait needs a terminal to wait for; e.g. --uart0-pty --pty-wait");
  for (unsigned n = 0; n < kUartCount; ++n) {
    const std::string uart = "--uart" + std::to_string(n);
    if (!options.uart[n].inPath.empty() && options.uart[n].pty)
      throw bad(uart + "-in and " + uart + "-pty both drive UART" + std::to_string(n) + "'s receive line; give one");
    const std::string rx = Board::uartRxPin(n);
    const std::string drives = !options.uart[n].inPath.empty() ? uart + "-in" : options.uart[n].pty ? uart + "-pty" : "";
    for (const PinStimulus& p : options.pins)
      if (!drives.empty() && p.pin == rx)
        throw bad("--pin " + rx + " and " + drives + " both drive " + rx + ", UART" + std::to_string(n) +
                  "'s receive pin; give one");
  }
  for (unsigned n = 0; n < kUartCount; ++n)
    if (options.uart[n].baud && options.uart[n].inPath.empty() && !options.uart[n].pty) {
      const std::string u = "--uart" + std::to_string(n);
      throw bad(u + "-baud sets the rate of bytes sent to UART" + std::to_string(n) + ", but nothing sends any; add " +
                u + "-in FILE or " + u + "-pty");
    }
  if (options.vcdBus && options.vcdPath.empty()) throw bad("--vcd-bus needs --vcd FILE; e.g. --vcd trace.vcd --vcd-bus");
  return options;
}

}  // namespace tm4c
