#include "options.h"

#include <cctype>
#include <stdexcept>
#include <utility>

namespace tm4c {

const char* const kUsage =
    "usage: tm4c-sim FIRMWARE.elf [--for DURATION] [--vcd FILE] [--uart0-log FILE] [--uart0-in FILE] [--quiet]\n"
    "                [--no-fast-forward]\n"
    "  --for DURATION    virtual time to run (ns, us, ms, s, min, h: 1s, 250ms); default: until Ctrl-C\n"
    "  --vcd FILE        write every level change of the fixture's pins as a VCD\n"
    "  --uart0-log FILE  write every byte UART0 transmits: start-bit time in ns, byte in hex\n"
    "  --uart0-in FILE   feed the file's bytes into UART0's receive line (PA0) from 100 ms on\n"
    "  --quiet           print nothing but errors\n"
    "  --no-fast-forward run block by block, never skipping idle loops (same output, slower)\n";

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
    } else if (a == "--quiet") {
      options.quiet = true;
    } else if (a == "--no-fast-forward") {
      options.fastForward = false;
    } else if (a.size() > 1 && a[0] == '-') {
      throw std::invalid_argument("unknown option " + a + "; see tm4c-sim --help");
    } else if (options.firmware.empty()) {
      options.firmware = a;
    } else {
      throw std::invalid_argument("more than one firmware file given (" + options.firmware + ", " + a +
                                  "); give one .elf");
    }
  }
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
