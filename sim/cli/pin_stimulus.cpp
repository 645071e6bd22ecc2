#include "cli/pin_stimulus.h"

#include <stdexcept>

#include "board/board.h"
#include "cli/options.h"

namespace tm4c {

namespace {

constexpr const char* kExample = "e.g. --pin PJ0=1@0,0@10ms,1@12ms";
constexpr const char* kPorts = "ABCDEFGHJKLMNPQ";

std::invalid_argument bad(const std::string& text, const std::string& why) {
  return std::invalid_argument("--pin " + text + ": " + why + "; " + kExample);
}

}  // namespace

PinStimulus parsePinStimulus(const std::string& text) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) throw bad(text, "no '=' between the pin and its levels");
  PinStimulus s;
  s.pin = text.substr(0, equals);
  if (s.pin.size() != 3 || s.pin[0] != 'P' || std::string(kPorts).find(s.pin[1]) == std::string::npos || s.pin[2] < '0' || s.pin[2] > '7')
    throw bad(text, "'" + s.pin + "' is not a pin; give a port letter A-H, J-N, P, Q and a pin 0-7, as PJ0");
  s.port = s.pin[1];
  s.index = static_cast<uint8_t>(s.pin[2] - '0');
  size_t at = equals + 1;
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const size_t sign = item.find('@');
    if (sign == std::string::npos) throw bad(text, "'" + item + "' is not LEVEL@TIME");
    const std::string level = item.substr(0, sign), when = item.substr(sign + 1);
    PinStimulus::Drive d;
    if (level == "0") d.level = false;
    else if (level == "1") d.level = true;
    else if (level != "z") throw bad(text, "level '" + level + "' is not 0, 1 or z");
    const auto time = when == "0" ? std::optional<Picos>(0) : parseDuration(when);
    if (!time) throw bad(text, "'" + when + "' is not a time; give a number and a unit (ns, us, ms, s, min, h)");
    d.time = *time;
    if (!s.drives.empty() && d.time <= s.drives.back().time)
      throw bad(text, "time " + when + " is not after the one before it; list the changes in time order");
    s.drives.push_back(d);
    at = comma + 1;
  }
  return s;
}

void drivePin(Board& board, const PinStimulus& stimulus) {
  GpioPort* port = board.port(stimulus.port);
  for (const PinStimulus::Drive& d : stimulus.drives)
    board.scheduler.at(d.time, [port, pin = stimulus.index, level = d.level] { port->driveExternal(pin, level); });
}

}  // namespace tm4c
