#include "scenario/scenario.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "cli/pin_stimulus.h"
#include "periph/analog_inputs.h"
#include "core/duration.h"

namespace tm4c {

namespace {

using Kind = ScenarioStep::Kind;

// What each step takes: its fields, and the fields it cannot do without.
struct StepSpec {
  Kind kind;
  std::set<std::string> fields;
  std::string example;
};

const std::map<std::string, StepSpec>& stepSpecs() {
  static const std::map<std::string, StepSpec> specs{
      {"wait-uart", {Kind::WaitUart, {"uart", "text", "bytes", "regex", "timeout"}, "{uart: 0, text: \"ready\", timeout: 500ms}"}},
      {"expect-no-uart", {Kind::ExpectNoUart, {"uart", "for", "text", "bytes", "regex"}, "{uart: 0, for: 100ms}"}},
      {"write-uart", {Kind::WriteUart, {"uart", "text", "bytes"}, "{uart: 0, text: \"help\\r\\n\"}"}},
      {"set-pin", {Kind::SetPin, {"pin", "level"}, "{pin: PJ0, level: 0}"}},
      {"press", {Kind::Press, {"pin", "for"}, "{pin: PJ0, for: 50ms}"}},
      {"expect-pin",
       {Kind::ExpectPin, {"pin", "level", "for", "toggles", "period", "frequency", "duty", "tolerance", "stays"},
        "{pin: PN1, level: 1} or {pin: PN1, for: 2s, period: 1s, duty: 50%}"}},
      {"wait-pin", {Kind::WaitPin, {"pin", "edge", "level", "timeout"}, "{pin: PN0, edge: rising, timeout: 1s}"}},
      {"expect-memory", {Kind::ExpectMemory, {"symbol", "address", "size", "value"}, "{symbol: presses, value: 2}"}},
      {"expect-register", {Kind::ExpectRegister, {"register", "value", "mask"}, "{register: UART0.CTL, value: 0x301}"}},
      {"delay", {Kind::Delay, {}, "10ms"}},
      {"expect-no-guest-errors", {Kind::ExpectNoGuestErrors, {}, "{}"}},
      {"set-analog", {Kind::SetAnalog, {"pin", "volts"}, "{pin: PE3, volts: 1.65}"}},
      {"expect-reset", {Kind::ExpectReset, {"cause", "timeout"}, "{cause: watchdog, timeout: 2s}"}},
  };
  return specs;
}

std::string stepList() {
  std::string all;
  for (const auto& [keyword, spec] : stepSpecs()) all += (all.empty() ? "" : ", ") + keyword;
  return all;
}

class Reader {
 public:
  explicit Reader(std::string path) : path_(std::move(path)) {}

  [[noreturn]] void fail(const YAML::Node& at, const std::string& what) const { fail(lineOf(at), what); }
  [[noreturn]] void fail(int line, const std::string& what) const {
    throw ScenarioError(path_ + ":" + std::to_string(line) + ": " + what);
  }
  int lineOf(const YAML::Node& node) const { return node.Mark().line >= 0 ? node.Mark().line + 1 : 1; }

  std::string scalar(const YAML::Node& node, const std::string& what) const {
    if (!node.IsScalar()) fail(node, what + " must be a single value, not a list or mapping");
    return node.Scalar();
  }

  uint64_t number(const YAML::Node& node, const std::string& what, uint64_t max) const {
    const std::string text = scalar(node, what);
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end || errno || v > max)
      fail(node, what + " '" + text + "' is not a number 0-" + std::to_string(max) + " (decimal or 0x hex)");
    return v;
  }

  Picos duration(const YAML::Node& node, const std::string& what) const {
    const std::string text = scalar(node, what);
    const auto d = parseDuration(text);
    if (!d) {
      if (!text.empty() && text.find_first_not_of("0123456789.") == std::string::npos)
        fail(node, what + " '" + text + "' has no unit; give one, e.g. " + text + "ms (ns, us, ms, s, min, h)");
      fail(node, what + " '" + text + "' is not a duration; give a number and a unit, e.g. 500ms");
    }
    return *d;
  }

  // "50%" or 0.5.
  double fraction(const YAML::Node& node, const std::string& what) const {
    std::string text = scalar(node, what);
    double scale = 1;
    if (!text.empty() && text.back() == '%') {
      text.pop_back();
      scale = 0.01;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v) || v < 0 || v * scale > 1)
      fail(node, what + " '" + node.Scalar() + "' is not a fraction; give a percentage 0-100%, e.g. 50%");
    return v * scale;
  }

  // "1s" as a period, or "1Hz"/"2.5kHz" as a frequency: seconds.
  double seconds(const YAML::Node& node, const std::string& what) const {
    return static_cast<double>(duration(node, what)) / kPicosPerS;
  }
  double hertz(const YAML::Node& node) const {
    std::string text = scalar(node, "frequency");
    double scale = 0;
    for (const auto& [unit, s] : {std::pair<const char*, double>{"kHz", 1e3}, {"MHz", 1e6}, {"Hz", 1}}) {
      const std::string u = unit;
      if (text.size() > u.size() && text.compare(text.size() - u.size(), u.size(), u) == 0) {
        text.resize(text.size() - u.size());
        scale = s;
        break;
      }
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (!scale || text.empty() || *end || !(v > 0) || !std::isfinite(v))
      fail(node, "frequency '" + node.Scalar() + "' is not a frequency; give a number and Hz, kHz or MHz, e.g. 1Hz");
    return v * scale;
  }

  std::string pin(const YAML::Node& node) const {
    const std::string name = scalar(node, "pin");
    if (name.size() != 3 || name[0] != 'P' || name[2] < '0' || name[2] > '7' || !chipHasPin(name[1], name[2] - '0'))
      fail(node, "pin '" + name + "' is not a pin of the TM4C1294NCPDT; give one such as PN1 or PJ0");
    return name;
  }

  std::optional<bool> level(const YAML::Node& node, bool allowLetGo) const {
    const std::string text = scalar(node, "level");
    if (text == "0" || text == "low") return false;
    if (text == "1" || text == "high") return true;
    if (allowLetGo && text == "z") return std::nullopt;
    fail(node, "level '" + text + "' is not " + (allowLetGo ? "0, 1 or z (let go)" : "0 or 1"));
  }

  // text:, bytes: or regex:, at most one.
  void pattern(const YAML::Node& fields, ScenarioStep& s, bool regexAllowed) const {
    int given = 0;
    if (const YAML::Node t = fields["text"]) {
      s.pattern = scalar(t, "text");
      ++given;
    }
    if (const YAML::Node b = fields["bytes"]) {
      s.pattern = hexBytes(b);
      s.binary = true;
      ++given;
    }
    if (const YAML::Node r = fields["regex"]) {
      s.pattern = scalar(r, "regex");
      s.regex = true;
      try {
        std::regex check(s.pattern);
      } catch (const std::regex_error& e) {
        fail(r, "regex '" + s.pattern + "' is not a regular expression (" + e.what() + ")");
      }
      ++given;
    }
    if (given > 1) fail(fields, "give one of text:, bytes:" + std::string(regexAllowed ? " or regex:" : "") + ", not several");
    s.hasPattern = given == 1;
  }

  std::string hexBytes(const YAML::Node& node) const {
    const std::string text = scalar(node, "bytes");
    std::string out;
    size_t i = 0;
    auto hexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < text.size()) {
      if (text[i] == ' ') {
        ++i;
        continue;
      }
      if (i + 1 >= text.size() || !hexDigit(text[i]) || !hexDigit(text[i + 1]) ||
          (i + 2 < text.size() && text[i + 2] != ' '))
        fail(node, "bytes '" + text + "' is not hex pairs separated by spaces; write e.g. \"01 02 0A\"");
      out += static_cast<char>(std::stoul(text.substr(i, 2), nullptr, 16));
      i += 2;
    }
    if (out.empty()) fail(node, "bytes is empty; give hex pairs, e.g. \"01 02 0A\"");
    return out;
  }

  ScenarioStep step(const YAML::Node& item) const {
    if (!item.IsMap() || item.size() != 1)
      fail(item, "a step is a mapping with one key, the step's name, e.g. - delay: 10ms");
    const auto entry = *item.begin();
    const std::string keyword = entry.first.Scalar();
    const YAML::Node fields = entry.second;
    const auto spec = stepSpecs().find(keyword);
    if (spec == stepSpecs().end()) fail(entry.first, "unknown step '" + keyword + "'; the steps are " + stepList());
    ScenarioStep s;
    s.kind = spec->second.kind;
    s.keyword = keyword;
    s.line = lineOf(entry.first);
    const std::string usage = "; write it as - " + keyword + ": " + spec->second.example;
    if (s.kind == Kind::Delay) {
      s.window = duration(fields, "delay");
      return s;
    }
    if (s.kind == Kind::ExpectNoGuestErrors) {
      if (fields && !fields.IsNull() && !(fields.IsMap() && fields.size() == 0))
        fail(fields, keyword + " takes nothing" + usage);
      return s;
    }
    if (!fields.IsMap()) fail(entry.first, keyword + " needs its fields as a mapping" + usage);
    for (const auto& f : fields) {
      const std::string key = f.first.Scalar();
      if (!spec->second.fields.count(key)) {
        std::string known;
        for (const std::string& k : spec->second.fields) known += (known.empty() ? "" : ", ") + k;
        fail(f.first, "unknown field '" + key + "' in " + keyword + "; it takes " + known);
      }
    }
    auto need = [&](const char* key) {
      const YAML::Node n = fields[key];
      if (!n) fail(entry.first, keyword + " needs " + key + ":" + usage);
      return n;
    };
    switch (s.kind) {
      case Kind::WaitUart:
      case Kind::ExpectNoUart:
      case Kind::WriteUart:
        s.uart = static_cast<unsigned>(number(need("uart"), "uart", 7));
        pattern(fields, s, s.kind != Kind::WriteUart);
        if (s.kind == Kind::WaitUart) {
          if (!s.hasPattern) fail(entry.first, keyword + " needs text:, bytes: or regex:" + usage);
          s.timeout = duration(need("timeout"), "timeout");
        } else if (s.kind == Kind::WriteUart) {
          if (!s.hasPattern) fail(entry.first, keyword + " needs text: or bytes:" + usage);
          if (s.pattern.empty()) fail(fields["text"], "text is empty; give the bytes to send");
        } else {
          s.window = duration(need("for"), "for");
        }
        break;
      case Kind::SetPin:
        s.pin = pin(need("pin"));
        s.level = level(need("level"), true);
        break;
      case Kind::Press:
        s.pin = pin(need("pin"));
        s.window = duration(need("for"), "for");
        break;
      case Kind::ExpectPin: {
        s.pin = pin(need("pin"));
        const bool window = fields["for"].IsDefined();
        if (window) s.window = duration(fields["for"], "for");
        if (fields["level"]) s.level = level(fields["level"], false);
        if (fields["toggles"]) s.toggles = number(fields["toggles"], "toggles", UINT32_MAX);
        if (fields["period"]) s.periodSeconds = seconds(fields["period"], "period");
        if (fields["frequency"]) {
          if (s.periodSeconds) fail(fields["frequency"], "give period: or frequency:, not both");
          s.periodSeconds = 1 / hertz(fields["frequency"]);
        }
        if (fields["duty"]) s.duty = fraction(fields["duty"], "duty");
        if (fields["tolerance"]) s.tolerance = fraction(fields["tolerance"], "tolerance");
        if (fields["stays"]) s.stays = level(fields["stays"], false);
        const bool overWindow = s.toggles || s.periodSeconds || s.duty || s.stays;
        if (overWindow && !window)
          fail(entry.first, "toggles, period, frequency, duty and stays are judged over a window; add for:, e.g. for: 2s");
        if (window && !overWindow)
          fail(entry.first, "expect-pin with for: needs what to judge over it: toggles, period, frequency, duty or stays");
        if (!window && !s.level) fail(entry.first, keyword + " needs level: or a window" + usage);
        if (window && s.level) fail(fields["level"], "level: is the level now; over a window, use stays:");
        break;
      }
      case Kind::WaitPin:
        s.pin = pin(need("pin"));
        if (fields["edge"]) {
          const std::string e = scalar(fields["edge"], "edge");
          if (e == "rising") s.edge = ScenarioStep::Edge::Rising;
          else if (e == "falling") s.edge = ScenarioStep::Edge::Falling;
          else if (e == "any") s.edge = ScenarioStep::Edge::Any;
          else fail(fields["edge"], "edge '" + e + "' is not rising, falling or any");
        }
        if (fields["level"]) s.level = level(fields["level"], false);
        if (s.edge.has_value() == s.level.has_value()) fail(entry.first, keyword + " needs edge: or level:, one of them" + usage);
        s.timeout = duration(need("timeout"), "timeout");
        break;
      case Kind::ExpectMemory:
        if (fields["symbol"].IsDefined() == fields["address"].IsDefined())
          fail(entry.first, keyword + " needs symbol: or address:, one of them" + usage);
        if (fields["symbol"]) s.symbol = scalar(fields["symbol"], "symbol");
        else s.address = static_cast<uint32_t>(number(fields["address"], "address", UINT32_MAX));
        s.size = 0;  // from the symbol, or 4
        if (fields["size"]) {
          s.size = static_cast<unsigned>(number(fields["size"], "size", 4));
          if (s.size != 1 && s.size != 2 && s.size != 4) fail(fields["size"], "size must be 1, 2 or 4 bytes");
        }
        s.value = static_cast<uint32_t>(number(need("value"), "value", UINT32_MAX));
        break;
      case Kind::SetAnalog: {
        s.pin = pin(need("pin"));
        if (!AnalogInputs::channelOf(s.pin))
          fail(fields["pin"], "pin " + s.pin + " has no analog input; AIN0-19 are PE0-5, PD0-7, PB4-5 and PK0-3");
        const std::string text = scalar(need("volts"), "volts");
        char* end = nullptr;
        s.volts = std::strtod(text.c_str(), &end);
        if (text.empty() || *end || !std::isfinite(s.volts) || s.volts < 0 || s.volts > AnalogInputs::kVdda)
          fail(fields["volts"], "volts '" + text + "' is not a voltage 0-3.3 (the pin's range), e.g. volts: 1.65");
        break;
      }
      case Kind::ExpectReset: {
        const std::string cause = scalar(need("cause"), "cause");
        using R = ScenarioStep::ResetKind;
        const std::pair<const char*, R> causes[] = {{"any", R::Any},           {"software", R::Software},
                                                    {"watchdog", R::Watchdog}, {"watchdog0", R::Watchdog0},
                                                    {"watchdog1", R::Watchdog1}, {"debugger", R::Debugger}};
        bool known = false;
        for (const auto& [name, kind] : causes)
          if (cause == name) {
            s.resetCause = kind;
            known = true;
          }
        if (!known)
          fail(fields["cause"], "cause '" + cause + "' is not any, software, watchdog, watchdog0, watchdog1 or debugger");
        if (fields["timeout"]) s.timeout = duration(fields["timeout"], "timeout");
        break;
      }
      case Kind::ExpectRegister:
        s.registerName = scalar(need("register"), "register");
        s.value = static_cast<uint32_t>(number(need("value"), "value", UINT32_MAX));
        if (fields["mask"]) s.mask = static_cast<uint32_t>(number(fields["mask"], "mask", UINT32_MAX));
        break;
      default:
        break;
    }
    return s;
  }

  Scenario scenario() const {
    std::ifstream file(path_);
    if (!file) throw ScenarioError(path_ + ": cannot read the scenario file (" + std::strerror(errno) + "); check the path");
    YAML::Node root;
    try {
      root = YAML::Load(file);
    } catch (const YAML::Exception& e) {
      fail(e.mark.line + 1, "not YAML: " + e.msg);
    }
    if (!root.IsMap()) fail(root, "a scenario is a mapping with name: and steps:");
    for (const auto& f : root) {
      const std::string key = f.first.Scalar();
      if (key != "name" && key != "steps") fail(f.first, "unknown field '" + key + "'; a scenario has name: and steps:");
    }
    Scenario sc;
    sc.path = path_;
    if (!root["name"]) fail(root, "the scenario needs name:");
    sc.name = scalar(root["name"], "name");
    const YAML::Node steps = root["steps"];
    if (!steps || !steps.IsSequence() || steps.size() == 0)
      fail(steps ? steps : root, "the scenario needs steps:, a list of steps such as - delay: 10ms");
    for (const YAML::Node& item : steps) sc.steps.push_back(step(item));
    return sc;
  }

 private:
  std::string path_;
};

}  // namespace

Scenario loadScenario(const std::string& path) {
  try {
    return Reader(path).scenario();
  } catch (const YAML::Exception& e) {
    // A type error met inside yaml-cpp itself.
    throw ScenarioError(path + ":" + std::to_string(e.mark.line + 1) + ": " + e.msg);
  }
}

}  // namespace tm4c
