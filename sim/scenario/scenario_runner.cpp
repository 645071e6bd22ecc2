#include "scenario/scenario_runner.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <regex>

#include "periph/analog_inputs.h"

namespace tm4c {

namespace {

using Kind = ScenarioStep::Kind;

// How much of a UART's unmatched output a failed wait shows.
constexpr size_t kShownBytes = 40;
// Unmatched output kept per UART while no wait looks at it.
constexpr size_t kKeptBytes = 64 * 1024;

std::string seconds(Picos t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f s", static_cast<double>(t) / kPicosPerS);
  return text;
}

std::string shortSeconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g s", s);
  return text;
}

std::string percent(double f) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g%%", f * 100);
  return text;
}

// Bytes as a user would write them in the scenario: printable text as it
// is, the rest escaped.
// Inside quotes, a quote and a backslash are escaped too.
std::string escaped(const std::string& bytes, bool inQuotes = false) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (inQuotes && (c == '"' || c == '\\')) out += std::string("\\") + static_cast<char>(c);
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string quoted(const std::string& bytes) { return "\"" + escaped(bytes, true) + "\""; }

std::string hexPairs(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", c);
    out += (out.empty() ? "" : " ") + std::string(hex);
  }
  return out;
}

// Bytes as the step gave its own: hex pairs for a bytes: step, else text.
std::string shown(const ScenarioStep& s, const std::string& bytes) { return s.binary ? hexPairs(bytes) : quoted(bytes); }

std::string pattern(const ScenarioStep& s) { return s.regex ? "/" + escaped(s.pattern) + "/" : shown(s, s.pattern); }

// The last kShownBytes of what a UART sent.
std::string lastBytes(const ScenarioStep& s, const std::string& bytes) {
  if (bytes.size() <= kShownBytes) return shown(s, bytes);
  return "..." + shown(s, bytes.substr(bytes.size() - kShownBytes));
}

std::string hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, v);
  return text;
}

std::string uartName(unsigned n) { return "UART" + std::to_string(n); }

bool within(double seen, double expected, double tolerance) {
  return seen >= expected * (1 - tolerance) && seen <= expected * (1 + tolerance);
}

}  // namespace

ScenarioRunner::ScenarioRunner(Board& board, Scenario scenario, WriteUart writeUart, Print print)
    : board_(board), scenario_(std::move(scenario)), writeUart_(std::move(writeUart)), print_(std::move(print)) {
  registers_.resize(scenario_.steps.size());
  for (size_t i = 0; i < scenario_.steps.size(); ++i) {
    ScenarioStep& s = scenario_.steps[i];
    const std::string at = scenario_.path + ":" + std::to_string(s.line) + ": ";
    if (s.kind == Kind::ExpectMemory && !s.symbol.empty()) {
      const auto symbol = board_.image().symbol(s.symbol);
      if (!symbol) throw ScenarioError(at + "the image has no symbol '" + s.symbol + "'; give a global variable's name or address:");
      s.address = symbol->address;
      if (!s.size) {
        if (symbol->size != 1 && symbol->size != 2 && symbol->size != 4)
          throw ScenarioError(at + "symbol '" + s.symbol + "' is " + std::to_string(symbol->size) +
                              " bytes; give size: 1, 2 or 4 to compare its first bytes");
        s.size = symbol->size;
      }
    }
    if (s.kind == Kind::ExpectMemory && !s.size) s.size = 4;
    if (s.kind == Kind::ExpectRegister) {
      const auto reg = board_.findRegister(s.registerName);
      if (!reg)
        throw ScenarioError(at + "the board has no register '" + s.registerName +
                            "'; name one as PERIPHERAL.REGISTER, as the datasheet does, e.g. UART0.CTL or GPION.DIR");
      registers_[i] = *reg;
    }
  }
  board_.onPinChange([this](Picos t, const std::string& pin, PinLevel level) { pinChange(t, pin, level); });
  board_.onReset([this](Picos t, ResetCause cause) {
    resets_.push_back({t, cause});
    if (!finished() && started_ && !eventSeen_ && current().kind == Kind::ExpectReset) board_.requestStop();
  });
}

// The first reset since the last one taken that the step accepts; resets
// before it, of other causes, are passed over.
bool ScenarioRunner::takeReset(const ScenarioStep& s, Picos& at, std::string& what) {
  using R = ScenarioStep::ResetKind;
  for (size_t i = 0; i < resets_.size(); ++i) {
    const ResetCause c = resets_[i].cause;
    const bool accepted = s.resetCause == R::Any || (s.resetCause == R::Software && c == ResetCause::Software) ||
                          (s.resetCause == R::Watchdog && (c == ResetCause::Watchdog0 || c == ResetCause::Watchdog1)) ||
                          (s.resetCause == R::Watchdog0 && c == ResetCause::Watchdog0) ||
                          (s.resetCause == R::Watchdog1 && c == ResetCause::Watchdog1) ||
                          (s.resetCause == R::Debugger && c == ResetCause::Debugger);
    if (!accepted) continue;
    at = resets_[i].time;
    what = std::string("reset by ") + resetCauseName(c) + " at " + seconds(at);
    resets_.erase(resets_.begin(), resets_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return true;
  }
  return false;
}

std::string ScenarioRunner::verdictLine() const {
  const std::string head = "scenario \"" + scenario_.name + "\": ";
  const std::string steps = std::to_string(scenario_.steps.size()) + " steps";
  if (passed()) return head + "PASSED, " + steps + " in " + seconds(lastDecided_) + " of virtual time";
  return head + "FAILED, " + std::to_string(failures_.size()) + " of " + steps + " failed (first at line " +
         std::to_string(failures_.empty() ? 0 : failures_.front().line) + "), " +
         std::to_string(scenario_.steps.size() - passes_ - failures_.size()) + " not run";
}

bool ScenarioRunner::pinHigh(const std::string& pin) const { return board_.pin(pin) == PinLevel::High; }

void ScenarioRunner::decide(Outcome outcome, Picos at, const std::string& what) {
  const ScenarioStep& s = current();
  lastDecided_ = std::max(lastDecided_, at);
  char head[96];
  std::snprintf(head, sizeof head, "[%s] %s line %d %s: ", seconds(at).c_str(),
                outcome == Outcome::Pass ? "PASS" : "FAIL", s.line, s.keyword.c_str());
  print_(head + what);
  board_.clearStopAtPinChange();
  if (outcome == Outcome::Pass) ++passes_;
  else failures_.push_back({s.line, s.keyword, what});
  // A wait that timed out leaves the firmware where nothing after it can be judged.
  if (outcome == Outcome::Fail && (s.kind == Kind::WaitUart || s.kind == Kind::WaitPin ||
                                   (s.kind == Kind::ExpectReset && s.timeout)))
    stopped_ = true;
  ++index_;
  started_ = false;
}

void ScenarioRunner::stopAt(Picos t) {
  eventSeen_ = true;
  eventTime_ = t;
  board_.requestStop();
}

bool ScenarioRunner::findPattern(const ScenarioStep& s, const std::string& in, size_t& end) const {
  if (s.regex) {
    std::smatch m;
    if (!std::regex_search(in, m, std::regex(s.pattern))) return false;
    end = static_cast<size_t>(m.position(0) + m.length(0));
    return true;
  }
  const size_t at = in.find(s.pattern);
  if (at == std::string::npos) return false;
  end = at + s.pattern.size();
  return true;
}

Picos ScenarioRunner::consume(unsigned n, size_t end) {
  if (end == 0) return board_.now();  // a regular expression that matches nothing at all
  const Picos last = unmatchedTimes_[n][end - 1];
  unmatched_[n].erase(0, end);
  unmatchedTimes_[n].erase(unmatchedTimes_[n].begin(), unmatchedTimes_[n].begin() + static_cast<std::ptrdiff_t>(end));
  return last;
}

void ScenarioRunner::uartByte(unsigned n, uint8_t byte, Picos t) {
  if (n >= unmatched_.size()) return;
  std::string& seen = unmatched_[n];
  seen += static_cast<char>(byte);
  unmatchedTimes_[n].push_back(t);
  if (seen.size() > kKeptBytes) consume(n, seen.size() - kKeptBytes / 2);
  if (finished() || !started_ || eventSeen_) return;
  const ScenarioStep& s = current();
  if (s.uart != n) return;
  size_t end = 0;
  if (s.kind == Kind::WaitUart && findPattern(s, seen, end)) {
    stopAt(consume(n, end));
  } else if (s.kind == Kind::ExpectNoUart && t < stepStart_ + s.window) {
    windowBytes_ += static_cast<char>(byte);
    if (!s.hasPattern || findPattern(s, windowBytes_, end)) stopAt(t);
  }
}

void ScenarioRunner::pinChange(Picos t, const std::string& pin, PinLevel level) {
  if (finished() || !started_ || eventSeen_ || t < stepStart_) return;
  const ScenarioStep& s = current();
  if (pin != s.pin) return;
  const bool high = level == PinLevel::High;
  if (s.kind == Kind::WaitPin) {
    const bool wanted = s.level ? high == *s.level
                                : *s.edge == ScenarioStep::Edge::Any || high == (*s.edge == ScenarioStep::Edge::Rising);
    const bool changed = edges_.empty() ? high != initialLevel_ : high != edges_.back().level;
    if (changed) edges_.push_back({t, high});
    if (changed && wanted) stopAt(t);
  } else if (s.kind == Kind::ExpectPin && s.window && t <= stepStart_ + s.window) {
    const bool last = edges_.empty() ? initialLevel_ : edges_.back().level;
    if (high != last) edges_.push_back({t, high});
    if (s.stays && high != *s.stays) stopAt(t);
  }
}

void ScenarioRunner::driveFromOutside(const ScenarioStep& s, std::optional<bool> level) {
  board_.port(s.pin[1])->driveExternal(static_cast<uint8_t>(s.pin[2] - '0'), level);
}

void ScenarioRunner::start(const ScenarioStep& s) {
  started_ = true;
  stepStart_ = board_.now();
  eventSeen_ = false;
  edges_.clear();
  windowBytes_.clear();
  initialLevel_ = s.pin.empty() ? false : pinHigh(s.pin);
  // A step that waits for a pin's change hears it at once.
  if (s.kind == Kind::WaitPin || (s.kind == Kind::ExpectPin && s.stays))
    board_.stopAtPinChange(s.pin[1], static_cast<unsigned>(s.pin[2] - '0'));
  switch (s.kind) {
    case Kind::WaitUart: {
      // Output that came before the wait counts: a greeting sent while an
      // earlier step ran is not missed.
      size_t end = 0;
      if (findPattern(s, unmatched_[s.uart], end)) {
        eventSeen_ = true;
        eventTime_ = consume(s.uart, end);
      }
      break;
    }
    case Kind::WaitPin:
      if (s.level && initialLevel_ == *s.level) {
        eventSeen_ = true;
        eventTime_ = stepStart_;
      }
      break;
    case Kind::WriteUart:
      writeUart_(s.uart, s.pattern, stepStart_);
      break;
    case Kind::SetPin:
      driveFromOutside(s, s.level);
      break;
    case Kind::SetAnalog:
      board_.setAnalog(s.pin, s.volts);
      break;
    case Kind::Press:
      driveFromOutside(s, false);
      board_.scheduler.at(stepStart_ + s.window, [this, s] { driveFromOutside(s, std::nullopt); });
      break;
    default:
      break;
  }
}

ScenarioRunner::Outcome ScenarioRunner::poll(const ScenarioStep& s) {
  const Picos now = board_.now();
  const std::string onUart = " on " + uartName(s.uart);
  switch (s.kind) {
    case Kind::WaitUart:
      if (eventSeen_) {
        decide(Outcome::Pass, eventTime_, pattern(s) + onUart);
        return Outcome::Pass;
      }
      if (now < stepStart_ + s.timeout) return Outcome::Pending;
      decide(Outcome::Fail, stepStart_ + s.timeout,
             "no " + pattern(s) + onUart + " within " + seconds(s.timeout) + "; it sent " +
                 (unmatched_[s.uart].empty() ? "nothing new" : lastBytes(s, unmatched_[s.uart])));
      return Outcome::Fail;
    case Kind::ExpectNoUart:
      if (eventSeen_) {
        decide(Outcome::Fail, eventTime_,
               uartName(s.uart) + " sent " + lastBytes(s, windowBytes_) + " within " + seconds(s.window) +
                   (s.hasPattern ? ", where " + pattern(s) + " was not to come" : ", where nothing was to come"));
        return Outcome::Fail;
      }
      if (now < stepStart_ + s.window) return Outcome::Pending;
      decide(Outcome::Pass, stepStart_ + s.window,
             (s.hasPattern ? "no " + pattern(s) : std::string("nothing")) + onUart + " for " + seconds(s.window));
      return Outcome::Pass;
    case Kind::WriteUart:
      decide(Outcome::Pass, stepStart_, shown(s, s.pattern) + " to " + uartName(s.uart) + " at the firmware's rate");
      return Outcome::Pass;
    case Kind::SetPin: {
      const PinLevel level = board_.pin(s.pin);
      if (s.level && (level == PinLevel::High) != *s.level) {
        decide(Outcome::Fail, stepStart_,
               s.pin + " stays " + (level == PinLevel::High ? "high" : "low") +
                   ": the firmware drives it (an output), which wins over the outside world");
        return Outcome::Fail;
      }
      decide(Outcome::Pass, stepStart_, s.pin + (s.level ? (*s.level ? " driven high" : " driven low") : " let go"));
      return Outcome::Pass;
    }
    case Kind::SetAnalog: {
      char volts[32];
      std::snprintf(volts, sizeof volts, "%.4g V", s.volts);
      decide(Outcome::Pass, stepStart_, s.pin + " (AIN" + std::to_string(*AnalogInputs::channelOf(s.pin)) + ") at " + volts);
      return Outcome::Pass;
    }
    case Kind::Press:
      if (now < stepStart_ + s.window) return Outcome::Pending;
      decide(Outcome::Pass, stepStart_ + s.window, s.pin + " held low for " + seconds(s.window) + ", then let go");
      return Outcome::Pass;
    case Kind::Delay:
      if (now < stepStart_ + s.window) return Outcome::Pending;
      decide(Outcome::Pass, stepStart_ + s.window, seconds(s.window));
      return Outcome::Pass;
    case Kind::WaitPin:
      if (eventSeen_) {
        decide(Outcome::Pass, eventTime_,
               s.pin + (s.level ? std::string(" is ") + (*s.level ? "high" : "low")
                                : std::string(" ") + (edges_.back().level ? "rose" : "fell")));
        return Outcome::Pass;
      }
      if (now < stepStart_ + s.timeout) return Outcome::Pending;
      decide(Outcome::Fail, stepStart_ + s.timeout,
             "no " + (s.level ? std::string(*s.level ? "high" : "low") + " level"
                              : std::string(*s.edge == ScenarioStep::Edge::Rising    ? "rising"
                                            : *s.edge == ScenarioStep::Edge::Falling ? "falling"
                                                                                     : "") +
                                    " edge") +
                 " on " + s.pin + " within " + seconds(s.timeout) + "; it stayed " +
                 (pinHigh(s.pin) ? "high" : "low"));
      return Outcome::Fail;
    case Kind::ExpectPin:
      if (!s.window) {
        const bool high = pinHigh(s.pin);
        const std::string seen = s.pin + (high ? " is high" : " is low");
        decide(high == *s.level ? Outcome::Pass : Outcome::Fail, stepStart_,
               high == *s.level ? seen : seen + ", expected " + (*s.level ? "high" : "low"));
        return high == *s.level ? Outcome::Pass : Outcome::Fail;
      }
      if (eventSeen_) {
        decide(Outcome::Fail, eventTime_,
               s.pin + " changed to " + (edges_.back().level ? "high" : "low") + " where it was to stay " +
                   (*s.stays ? "high" : "low") + " for " + seconds(s.window));
        return Outcome::Fail;
      }
      if (now < stepStart_ + s.window) return Outcome::Pending;
      return judgeWindow(s);
    case Kind::ExpectMemory:
      return checkMemory(s);
    case Kind::ExpectRegister:
      return checkRegister(s);
    case Kind::ExpectReset: {
      Picos at = 0;
      std::string what;
      const std::string wanted = s.timeout ? " within " + seconds(s.timeout) : std::string(" so far");
      if (takeReset(s, at, what)) {
        decide(Outcome::Pass, std::max(at, stepStart_), what);
        return Outcome::Pass;
      }
      if (s.timeout && now < stepStart_ + s.timeout) return Outcome::Pending;
      std::string others;
      for (const Reset& r : resets_) others += std::string(others.empty() ? "" : ", ") + resetCauseName(r.cause);
      decide(Outcome::Fail, stepStart_ + s.timeout,
             "no reset of that cause" + wanted + (others.empty() ? "; none at all" : "; there were: " + others));
      return Outcome::Fail;
    }
    case Kind::ExpectNoGuestErrors: {
      const uint64_t count = board_.guestErrorCount();
      if (!count) {
        decide(Outcome::Pass, stepStart_, "none so far");
        return Outcome::Pass;
      }
      decide(Outcome::Fail, stepStart_,
             std::to_string(count) + " so far, the first: " + (board_.guestErrors().empty() ? "" : board_.guestErrors().front()));
      return Outcome::Fail;
    }
  }
  return Outcome::Pending;
}

ScenarioRunner::Outcome ScenarioRunner::judgeWindow(const ScenarioStep& s) {
  const Picos end = stepStart_ + s.window;
  std::string seen, expected;
  bool ok = true;
  auto add = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ", ") + item; };
  if (s.stays) {
    add(seen, std::string("stayed ") + (initialLevel_ ? "high" : "low"));
    add(expected, std::string("to stay ") + (*s.stays ? "high" : "low"));
    ok = ok && edges_.empty() && initialLevel_ == *s.stays;
  }
  if (s.toggles) {
    add(seen, std::to_string(edges_.size()) + " toggles");
    add(expected, std::to_string(*s.toggles));
    ok = ok && edges_.size() == *s.toggles;
  }
  if (s.periodSeconds || s.duty) {
    // Whole periods from the first rising edge to the last.
    std::vector<Picos> rises;
    for (const PinEdge& e : edges_)
      if (e.level) rises.push_back(e.time);
    if (rises.size() < 2) {
      add(seen, std::to_string(rises.size()) + " rising edges (a period needs two)");
      ok = false;
    } else {
      const Picos first = rises.front(), last = rises.back();
      const double period = static_cast<double>(last - first) / (rises.size() - 1) / kPicosPerS;
      Picos high = 0;
      for (size_t i = 0; i < edges_.size(); ++i) {
        if (!edges_[i].level || edges_[i].time < first || edges_[i].time >= last) continue;
        const Picos fall = i + 1 < edges_.size() ? std::min(edges_[i + 1].time, last) : last;
        high += fall - edges_[i].time;
      }
      const double duty = static_cast<double>(high) / static_cast<double>(last - first);
      if (s.periodSeconds) {
        add(seen, "period " + shortSeconds(period));
        add(expected, "period " + shortSeconds(*s.periodSeconds) + " ±" + percent(s.tolerance));
        ok = ok && within(period, *s.periodSeconds, s.tolerance);
      }
      if (s.duty) {
        add(seen, "duty " + percent(duty));
        add(expected, "duty " + percent(*s.duty) + " ±" + percent(s.tolerance));
        ok = ok && duty >= *s.duty - s.tolerance && duty <= *s.duty + s.tolerance;
      }
    }
  }
  const std::string what = s.pin + " over " + seconds(s.window) + ": " + seen;
  decide(ok ? Outcome::Pass : Outcome::Fail, end, ok ? what : what + "; expected " + expected);
  return ok ? Outcome::Pass : Outcome::Fail;
}

ScenarioRunner::Outcome ScenarioRunner::checkMemory(const ScenarioStep& s) {
  uint32_t value = 0;
  for (unsigned i = 0; i < s.size; ++i) value |= static_cast<uint32_t>(board_.read8(s.address + i)) << (8 * i);
  const std::string name = (s.symbol.empty() ? hex32(s.address) : s.symbol) + " (" + std::to_string(s.size) + " bytes)";
  const std::string seen = name + " = " + std::to_string(value) + " (" + hex32(value) + ")";
  const bool ok = value == s.value;
  decide(ok ? Outcome::Pass : Outcome::Fail, stepStart_,
         ok ? seen : seen + ", expected " + std::to_string(s.value) + " (" + hex32(s.value) + ")");
  return ok ? Outcome::Pass : Outcome::Fail;
}

ScenarioRunner::Outcome ScenarioRunner::checkRegister(const ScenarioStep& s) {
  const Board::Register& reg = registers_[index_];
  const uint32_t value = reg.peripheral->peek(reg.offset);
  const bool ok = (value & s.mask) == (s.value & s.mask);
  std::string seen = s.registerName + " = " + hex32(value);
  if (s.mask != 0xFFFFFFFF) seen += " (mask " + hex32(s.mask) + ")";
  decide(ok ? Outcome::Pass : Outcome::Fail, stepStart_, ok ? seen : seen + ", expected " + hex32(s.value & s.mask));
  return ok ? Outcome::Pass : Outcome::Fail;
}

Picos ScenarioRunner::horizon() const {
  if (finished()) return kNever;
  const ScenarioStep& s = current();
  if (!started_) return board_.now();
  switch (s.kind) {
    case Kind::WaitUart:
    case Kind::WaitPin:
    case Kind::ExpectReset:
      return eventSeen_ ? board_.now() : stepStart_ + s.timeout;
    case Kind::ExpectNoUart:
    case Kind::Press:
    case Kind::Delay:
    case Kind::ExpectPin:
      return eventSeen_ ? board_.now() : stepStart_ + s.window;
    default:
      return board_.now();
  }
}

void ScenarioRunner::advance() {
  while (!finished()) {
    const ScenarioStep& s = current();
    if (!started_) start(s);
    if (poll(s) == Outcome::Pending) return;
  }
}

void ScenarioRunner::endRun(const std::string& why) {
  if (finished()) return;
  if (!started_) start(current());
  decide(Outcome::Fail, board_.now(), why + " before this step was done");
  stopped_ = true;
}

}  // namespace tm4c
