#include "options.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace tm4c {

const char* const kUsage =
    "usage: tm4c-sim FIRMWARE.elf [--for DURATION] [--vcd FILE] [--uart0-log FILE] [--uart0-in FILE] [--sram-seed N]\n"
    "                [--quiet] [--gdb PORT [--gdb-wait]] [--uart0-pty] [--uart2-pty] [--realtime | --no-realtime]\n"
    "  --for DURATION    virtual time to run (ns, us, ms, s, min, h: 1s, 250ms); default: until Ctrl-C\n"
    "  --vcd FILE        write every level change of the fixture's pins as a VCD\n"
    "  --uart0-log FILE  write every byte UART0 transmits: start-bit time in ns, byte in hex\n"
    "  --uart0-in FILE   feed the file's bytes into UART0's receive line (PA0) from 100 ms on\n"
    "  --sram-seed N     seed of the pattern SRAM holds at power-up (decimal or 0x hex; default 0x1294c0de)\n"
    "  --quiet           print nothing but errors\n"
    "  --gdb PORT        serve GDB on 127.0.0.1:PORT (gdb-multiarch FIRMWARE.elf -ex 'target remote :PORT')\n"
    "  --gdb-wait        hold the processor at reset until the debugger continues it\n"
    "  --uart0-pty       join UART0 (PA0/PA1) to a new pseudo-terminal; its path is printed\n"
    "  --uart2-pty       the same for UART2 (PA6/PA7)\n"
    "  --realtime        pace virtual time to the wall clock (default with a pty or --gdb and no --for)\n"
    "  --no-realtime     run as fast as the host allows\n";

std::optional<Picos> parseDuration(const std::string& text) {
  size_t i = 0;
  unsigned __int128 whole = 0, fraction = 0, fractionScale = 1;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    whole = whole * 10 + static_cast<unsigned>(text[i++] - '0');
    digits = true;
    if (whole > UINT64_MAX) return std::nullopt;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      if (fractionScale < 1'000'000'000'000'000ull) {
        fraction = fraction * 10 + static_cast<unsigned>(text[i] - '0');
        fractionScale *= 10;
      }
      ++i;
      digits = true;
    }
  }
  if (!digits) return std::nullopt;
  const std::string unit = text.substr(i);
  Picos scale;
  if (unit == "ns") scale = kPicosPerNs;
  else if (unit == "us") scale = kPicosPerUs;
  else if (unit == "ms") scale = kPicosPerMs;
  else if (unit == "s") scale = kPicosPerS;
  else if (unit == "min") scale = 60 * kPicosPerS;
  else if (unit == "h") scale = 3600 * kPicosPerS;
  else return std::nullopt;
  unsigned __int128 total = whole * scale + fraction * scale / fractionScale;
  if (total >= UINT64_MAX) return std::nullopt;
  return static_cast<Picos>(total);
}

Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value; see tm4c-sim --help");
    return args[++i];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a == "--for") {
      const std::string& text = value(i);
      auto d = parseDuration(text);
      if (!d || *d == 0)
        throw std::invalid_argument("--for " + text +
                                    ": not a positive duration; give a number and a unit (ns, us, ms, s, min, h), "
                                    "e.g. --for 1s");
      options.duration = d;
    } else if (a == "--vcd") {
      options.vcdPath = value(i);
    } else if (a == "--uart0-log") {
      options.uart0LogPath = value(i);
    } else if (a == "--uart0-in") {
      options.uart0InPath = value(i);
    } else if (a == "--sram-seed") {
      const std::string& text = value(i);
      size_t used = 0;
      unsigned long long seed = 0;
      const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
      try {
        if (!text.empty() && std::isxdigit(static_cast<unsigned char>(text[hex ? 2 : 0])))
          seed = std::stoull(text, &used, hex ? 16 : 10);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != text.size() || seed > UINT32_MAX)
        throw std::invalid_argument("--sram-seed " + text +
                                    ": not a 32-bit unsigned number; give decimal or 0x hex, e.g. --sram-seed 0x1234");
      options.sramSeed = static_cast<uint32_t>(seed);
    } else if (a == "--quiet") {
      options.quiet = true;
    } else if (a == "--gdb") {
      const std::string& text = value(i);
      char* end = nullptr;
      const unsigned long port = std::strtoul(text.c_str(), &end, 10);
      if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end || port < 1 || port > 65535)
        throw std::invalid_argument("--gdb " + text + ": not a TCP port; give a number from 1 to 65535, e.g. --gdb 3333");
      options.gdbPort = static_cast<uint16_t>(port);
    } else if (a == "--gdb-wait") {
      options.gdbWait = true;
    } else if (a == "--uart0-pty") {
      options.uart0Pty = true;
    } else if (a == "--uart2-pty") {
      options.uart2Pty = true;
    } else if (a == "--realtime") {
      options.realtime = true;
    } else if (a == "--no-realtime") {
      options.realtime = false;
    } else if (a.size() > 1 && a[0] == '-') {
      throw std::invalid_argument("unknown option " + a + "; see tm4c-sim --help");
    } else if (options.firmware.empty()) {
      options.firmware = a;
    } else {
      throw std::invalid_argument("more than one firmware file given (" + options.firmware + ", " + a +
                                  "); give one .elf");
    }
  }
  if (options.gdbWait && !options.gdbPort)
    throw std::invalid_argument("--gdb-wait needs --gdb PORT: give the port the debugger connects to");
  if (!options.help && options.firmware.empty())
    throw std::invalid_argument("no firmware file given; usage: tm4c-sim FIRMWARE.elf [options], see --help");
  // An output must not overwrite an input or the other output.
  const std::pair<const char*, const std::string*> outputs[] = {{"--vcd", &options.vcdPath},
                                                                {"--uart0-log", &options.uart0LogPath}};
  const std::pair<const char*, const std::string*> others[] = {
      {"the firmware file", &options.firmware}, {"--uart0-in", &options.uart0InPath}, outputs[0]};
  for (const auto& [option, path] : outputs)
    for (const auto& [other, otherPath] : others)
      if (path != otherPath && !path->empty() && *path == *otherPath)
        throw std::invalid_argument(std::string(option) + " " + *path + " is also " + other +
                                    "; give a different file to write");
  return options;
}

}  // namespace tm4c
