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

}  // namespace

const std::vector<std::string>& VcdWriter::tracedPins() {
  static const std::vector<std::string> pins = {"PA0", "PA1", "PA6", "PA7", "PJ0", "PJ1", "PK0", "PK1", "PK2",
                                                "PK3", "PK4", "PK5", "PK6", "PK7", "PN0", "PN3", "PN4", "PN5"};
  return pins;
}

VcdWriter::VcdWriter(const std::string& path, bool withBus, const std::vector<std::string>& morePins)
    : out_(path, "the VCD file"), withBus_(withBus), order_(tracedPins()) {
  for (const auto& pin : morePins)
    if (std::find(order_.begin(), order_.end(), pin) == order_.end()) order_.push_back(pin);
  char id = 'a';
  for (const auto& pin : order_) pins_[pin] = Trace{id++, PinLevel::Floating, 0, false};
}

void VcdWriter::begin(const std::map<std::string, PinLevel>& initial) {
  out_.write(
      "$version tm4c-sim $end\n"
      "$comment times are whole nanoseconds, rounded down; a pin's change within the nanosecond of its previous "
      "change is written one nanosecond later $end\n"
      "$timescale 1ns $end\n$scope module fixture $end\n");
  char line[64];
  for (const auto& pin : order_) {
    std::snprintf(line, sizeof line, "$var wire 1 %c %s $end\n", pins_[pin].id, pin.c_str());
    out_.write(line);
  }
  if (withBus_) {
    std::snprintf(line, sizeof line, "$var wire 8 %s %s [7:0] $end\n", kBusId, kBusName);
    out_.write(line);
  }
  out_.write("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  for (const auto& pin : order_) {
    auto it = initial.find(pin);
    Trace& t = pins_[pin];
    t.level = it == initial.end() ? PinLevel::Floating : it->second;
    const char text[] = {levelChar(t.level), t.id, '\n'};
    out_.write(text, sizeof text);
  }
  if (withBus_) writeBus();
  out_.write("$end\n");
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
  for (int bit = 7; bit >= 0; --bit) bits[8 - bit] = levelChar(pins_["PK" + std::to_string(bit)].level);
  out_.write(bits, 9);
  out_.write(std::string(" ") + kBusId + "\n");
}

void VcdWriter::change(Picos time, const std::string& pin, PinLevel level) {
  auto it = pins_.find(pin);
  if (it == pins_.end() || it->second.level == level) return;
  Trace& t = it->second;
  uint64_t tick = time / kTimescale;
  if (tick < tick_) tick = tick_;  // behind a change moved forward: never go back in time
  if (t.changed && tick <= t.lastTick) tick = t.lastTick + 1;
  if (tick != time / kTimescale) ++moved_;
  writeTick(tick);
  t.level = level;
  t.lastTick = tick;
  t.changed = true;
  const char text[] = {levelChar(level), t.id, '\n'};
  out_.write(text, sizeof text);
  if (withBus_ && pin.compare(0, 2, "PK") == 0) writeBus();
}

void VcdWriter::finish(Picos endTime) {
  writeTick(std::max(tick_, endTime / kTimescale));
  out_.commit();
}

}  // namespace tm4c
