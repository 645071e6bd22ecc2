#include "vcd_writer.h"

#include <stdexcept>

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

VcdWriter::VcdWriter(const std::string& path) : out_(path, "the VCD file"), file_(out_.get()) {
  char id = 'a';
  for (const auto& pin : tracedPins()) ids_[pin] = std::string(1, id++);
}

void VcdWriter::begin(const std::map<std::string, PinLevel>& initial) {
  std::fprintf(file_, "$version tm4c-sim $end\n$timescale 1ps $end\n$scope module fixture $end\n");
  for (const auto& pin : tracedPins()) std::fprintf(file_, "$var wire 1 %s %s $end\n", ids_[pin].c_str(), pin.c_str());
  std::fprintf(file_, "$var wire 8 %s %s [7:0] $end\n", kBusId, kBusName);
  std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  for (const auto& pin : tracedPins()) {
    auto it = initial.find(pin);
    levels_[pin] = it == initial.end() ? PinLevel::Floating : it->second;
    std::fprintf(file_, "%c%s\n", levelChar(levels_[pin]), ids_[pin].c_str());
  }
  writeBus();
  std::fprintf(file_, "$end\n");
  timeWritten_ = true;
}

void VcdWriter::writeTime(Picos time) {
  if (timeWritten_ && time == lastTime_) return;
  std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(time));
  lastTime_ = time;
  timeWritten_ = true;
}

void VcdWriter::writeBus() {
  std::string bits = "b";
  for (int bit = 7; bit >= 0; --bit) bits += levelChar(levels_["PK" + std::to_string(bit)]);
  std::fprintf(file_, "%s %s\n", bits.c_str(), kBusId);
}

void VcdWriter::change(Picos time, const std::string& pin, PinLevel level) {
  auto it = ids_.find(pin);
  if (it == ids_.end() || levels_[pin] == level) return;
  writeTime(time);
  levels_[pin] = level;
  std::fprintf(file_, "%c%s\n", levelChar(level), it->second.c_str());
  if (pin.compare(0, 2, "PK") == 0) writeBus();
}

void VcdWriter::finish(Picos endTime) {
  writeTime(endTime);
  out_.commit();
}

}  // namespace tm4c
