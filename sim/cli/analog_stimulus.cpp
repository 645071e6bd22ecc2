#include "cli/analog_stimulus.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "board/board.h"
#include "cli/input_file.h"
#include "core/duration.h"
#include "periph/analog_inputs.h"

namespace tm4c {

namespace {

constexpr const char* kExample = "e.g. --analog PE3=1.65V@0,0.5V@10ms";
constexpr double kMaxVolts = 100.0;  // far beyond any pin; catches a unit typed wrong

std::invalid_argument bad(const std::string& text, const std::string& why) {
  return std::invalid_argument("--analog " + text + ": " + why + "; " + kExample);
}

std::optional<double> parseVolts(std::string text) {
  if (!text.empty() && (text.back() == 'V' || text.back() == 'v')) text.pop_back();
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno || *end || !(v >= -kMaxVolts && v <= kMaxVolts)) return std::nullopt;
  return v;
}

std::optional<Picos> parseTime(const std::string& text) {
  return text == "0" ? std::optional<Picos>(0) : parseDuration(text);
}

}  // namespace

AnalogStimulus parseAnalogStimulus(const std::string& text) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) throw bad(text, "no '=' between the pin and its voltages");
  AnalogStimulus s;
  s.pin = text.substr(0, equals);
  if (!AnalogInputs::channelOf(s.pin))
    throw bad(text, "'" + s.pin + "' carries no analog input; AIN0-19 are on PE0-5, PD0-7, PB4-5 and PK0-3");
  const std::string value = text.substr(equals + 1);
  if (value.find('@') == std::string::npos) {
    if (value.empty()) throw bad(text, "no voltages and no file of samples");
    s.file = value;
    return s;
  }
  size_t at = 0;
  while (at <= value.size()) {
    const size_t comma = std::min(value.find(',', at), value.size());
    const std::string item = value.substr(at, comma - at);
    const size_t sign = item.find('@');
    if (sign == std::string::npos) throw bad(text, "'" + item + "' is not VOLTS@TIME");
    const auto volts = parseVolts(item.substr(0, sign));
    if (!volts) throw bad(text, "'" + item.substr(0, sign) + "' is not a voltage (volts, as 1.65V or 0.5)");
    const auto time = parseTime(item.substr(sign + 1));
    if (!time)
      throw bad(text, "'" + item.substr(sign + 1) + "' is not a time; give a number and a unit (ns, us, ms, s)");
    if (!s.levels.empty() && *time <= s.levels.back().time)
      throw bad(text, "time " + item.substr(sign + 1) + " is not after the one before it; list them in time order");
    s.levels.push_back({*time, *volts});
    at = comma + 1;
  }
  return s;
}

void readAnalogSamples(AnalogStimulus& s) {
  if (s.file.empty()) return;
  std::ifstream in(s.file);
  if (!in)
    throw InputError("--analog " + s.pin + "=" + s.file + ": cannot open the file of samples (" +
                     std::strerror(errno) + "); check the path");
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const size_t gap = line.find_first_of(" \t", first);
    const size_t second = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
    const size_t last = line.find_last_not_of(" \t\r");
    const auto where = [&] { return s.file + ":" + std::to_string(number) + ": '" + line.substr(0, 40) + "': "; };
    if (second == std::string::npos)
      throw InputError(where() + "not TIME VOLTS (as 10ms 0.5); give one pair a line");
    const auto time = parseTime(line.substr(first, gap - first));
    const auto volts = parseVolts(line.substr(second, last + 1 - second));
    if (!time || !volts) throw InputError(where() + "not TIME VOLTS (as 10ms 0.5); give one pair a line");
    if (!s.levels.empty() && *time <= s.levels.back().time)
      throw InputError(where() + "time not after the line before's; list the samples in time order");
    s.levels.push_back({*time, *volts});
  }
  if (in.bad()) throw InputError(s.file + ": read error; check the file");
  if (s.levels.empty()) throw InputError(s.file + ": no samples in the file; give TIME VOLTS lines (as 10ms 0.5)");
}

void driveAnalog(Board& board, const AnalogStimulus& s) {
  for (const AnalogStimulus::Level& level : s.levels) board.setAnalogAt(s.pin, level.volts, level.time);
}

}  // namespace tm4c
