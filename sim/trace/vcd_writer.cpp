#include "vcd_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tm4c {

namespace {

char levelChar(PinLevel level) {
  switch (level) {
    case PinLevel::Low: return '0';
    case PinLevel::High: return '1';
    default: return 'z';
  }
}

constexpr const char* kBusId = "#";
constexpr const char* kBusName = "PK";
// Wire identifiers, one character each while they last: letters and digits
// first, then punctuation but '#' (the bus) and '$' (keywords begin with it).
constexpr const char kIdCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"%&'()*+,-./:;<=>?@[\\]^_`{|}~";
constexpr size_t kIdCount = sizeof kIdCharacters - 1;

std::string idFor(unsigned n) {
  std::string id(1, kIdCharacters[n % kIdCount]);
  for (n /= kIdCount; n > 0; n /= kIdCount) id += kIdCharacters[(n - 1) % kIdCount];
  return id;
}

constexpr const char* kRoomComment = "$comment room kept for the pins added during the run";
constexpr const char* kCommentEnd = " $end\n";
constexpr size_t kLineLength = 79;

}  // namespace

VcdWriter::VcdWriter(const std::string& path, bool withBus) : out_(path, "the VCD file"), withBus_(withBus) {}

void VcdWriter::record(const std::string& pin, PinLevel initial) {
  Trace& t = pins_[pin];
  t.id = idFor(nextId_++);
  t.initial = t.level = initial;
  t.recorded = true;
}

void VcdWriter::begin(const PinLevels& declared, const PinLevels& mayFollow) {
  PinLevels first = declared;
  headerLast_ = !mayFollow.empty() && !out_.isStream();
  // A stream declares at once every pin that may follow.
  if (!mayFollow.empty() && out_.isStream()) first.insert(first.end(), mayFollow.begin(), mayFollow.end());
  std::sort(first.begin(), first.end());
  for (const auto& [pin, level] : first)
    if (!pins_.count(pin)) record(pin, level);
  for (const auto& [pin, level] : mayFollow)
    if (!pins_.count(pin)) pins_[pin] = Trace{"", level, level, 0, false, false};
  if (!headerLast_) {
    out_.write(header(false));
    return;
  }
  // The header as it would be with every pin that may follow, and the
  // room comment at its shortest: the real one never needs more.
  headerRoom_ = header(true).size() + std::char_traits<char>::length(kRoomComment) +
                std::char_traits<char>::length(kCommentEnd);
  out_.write(std::string(headerRoom_, '\n'));
}

std::string VcdWriter::header(bool all) const {
  std::string h =
      "$version tm4c-sim $end\n"
      "$comment times are whole nanoseconds, rounded down; a pin's change within the nanosecond of its previous "
      "change is written one nanosecond later $end\n"
      "$timescale 1ns $end\n$scope module board $end\n";
  std::string values;
  unsigned provisional = nextId_;  // sizing the room: ids the pins not yet recorded would get
  for (const auto& [pin, t] : pins_) {
    if (!t.recorded && !all) continue;
    const std::string id = t.recorded ? t.id : idFor(provisional++);
    h += "$var wire 1 " + id + " " + pin + " $end\n";
    values += levelChar(t.initial) + id + "\n";
  }
  if (withBus_) h += std::string("$var wire 8 ") + kBusId + " " + kBusName + " [7:0] $end\n";
  h += "$upscope $end\n";
  std::string body = "$enddefinitions $end\n#0\n$dumpvars\n" + values;
  if (withBus_) {
    body += 'b';
    for (int bit = 7; bit >= 0; --bit) {
      const auto it = pins_.find("PK" + std::to_string(bit));
      body += it == pins_.end() ? 'z' : levelChar(it->second.initial);
    }
    body += std::string(" ") + kBusId + "\n";
  }
  body += "$end\n";
  if (headerLast_ && !all) {
    // The room comment fills what the pins not added leave of the room,
    // in lines of a readable length.
    std::string comment = kRoomComment;
    const size_t fill = headerRoom_ - h.size() - body.size() - comment.size() - std::char_traits<char>::length(kCommentEnd);
    for (size_t i = 0, column = comment.size(); i < fill; ++i, ++column) {
      const bool lineEnd = column >= kLineLength;
      comment += lineEnd ? '\n' : ' ';
      if (lineEnd) column = 0;
    }
    h += comment + kCommentEnd;
  }
  return h + body;
}

void VcdWriter::addPin(Picos time, const std::string& pin, PinLevel level) {
  auto it = pins_.find(pin);
  if (it == pins_.end() || it->second.recorded) return;
  Trace& t = it->second;
  t.id = idFor(nextId_++);
  t.recorded = true;
  // From time 0 the wire shows the pin's power-up level; from now, its own.
  t.level = t.initial;
  writeChange(time, t, level, pin.compare(0, 2, "PK") == 0);
}

void VcdWriter::writeTick(uint64_t tick) {
  if (tick == tick_) return;
  char line[32] = "#";
  char* end = std::to_chars(line + 1, line + sizeof line - 1, tick).ptr;
  *end++ = '\n';
  out_.write(line, static_cast<size_t>(end - line));
  tick_ = tick;
}

void VcdWriter::writeBus() {
  char bits[16] = "b";
  for (int bit = 7; bit >= 0; --bit) {
    const auto it = pins_.find("PK" + std::to_string(bit));
    bits[8 - bit] = it == pins_.end() ? 'z' : levelChar(it->second.level);
  }
  out_.write(bits, 9);
  out_.write(std::string(" ") + kBusId + "\n");
}

void VcdWriter::change(Picos time, const std::string& pin, PinLevel level) {
  auto it = pins_.find(pin);
  if (it == pins_.end() || it->second.level == level) return;
  if (!it->second.recorded) {
    it->second.level = level;
    return;
  }
  writeChange(time, it->second, level, withBus_ && pin.compare(0, 2, "PK") == 0);
}

void VcdWriter::comment(Picos time, const std::string& text) {
  writeTick(std::max(time / kTimescale, tick_));
  out_.write("$comment " + text + " $end\n");
}

void VcdWriter::writeChange(Picos time, Trace& t, PinLevel level, bool isBusPin) {
  if (t.level == level) return;
  uint64_t tick = time / kTimescale;
  if (tick < tick_) tick = tick_;  // behind a change moved forward: never go back in time
  if (t.changed && tick <= t.lastTick) tick = t.lastTick + 1;
  if (tick != time / kTimescale) ++moved_;
  writeTick(tick);
  t.level = level;
  t.lastTick = tick;
  t.changed = true;
  char text[8];
  text[0] = levelChar(level);
  const size_t n = t.id.copy(text + 1, sizeof text - 2);
  text[n + 1] = '\n';
  out_.write(text, n + 2);
  if (withBus_ && isBusPin) writeBus();
}

void VcdWriter::finish(Picos endTime) {
  writeTick(std::max(tick_, endTime / kTimescale));
  if (headerLast_) out_.rewriteStart(header(false));
  out_.commit();
}

std::vector<std::string> VcdWriter::pins() const {
  std::vector<std::string> names;
  for (const auto& [pin, t] : pins_)
    if (t.recorded) names.push_back(pin);
  return names;
}

}  // namespace tm4c
