// What the ADCs sample: the voltages on the analog input pins AIN0-AIN19,
// the external reference VREFA+, and the die temperature the internal
// sensor reports. The outside world (a test, --analog) sets them; both ADC
// modules read them.
//
// AIN n is the pin the datasheet's pin table gives it: AIN0-3 PE3-PE0,
// AIN4-7 PD7-PD4, AIN8 PE5, AIN9 PE4, AIN10 PB4, AIN11 PB5, AIN12-15
// PD3-PD0, AIN16-19 PK0-PK3. A pin nobody has set reads 0 V.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace tm4c {

class AnalogInputs {
 public:
  static constexpr unsigned kChannels = 20;
  static constexpr double kVdda = 3.3;              // the internal reference, VDDA
  static constexpr double kDefaultVrefA = 3.0;      // VREFA+ on the LaunchPad's jumper default
  static constexpr double kDefaultDieCelsius = 25.0;

  struct Pin {
    char port;
    unsigned index;
  };
  // AIN n's pin.
  static Pin pinOf(unsigned channel) { return kPins[channel]; }
  // The channel on pin "PE3", if it has one.
  static std::optional<unsigned> channelOf(const std::string& pin) {
    if (pin.size() != 3 || pin[0] != 'P' || pin[2] < '0' || pin[2] > '7') return std::nullopt;
    for (unsigned n = 0; n < kChannels; ++n)
      if (kPins[n].port == pin[1] && kPins[n].index == unsigned(pin[2] - '0')) return n;
    return std::nullopt;
  }
  static std::string pinName(unsigned channel) {
    return std::string("P") + kPins[channel].port + std::to_string(kPins[channel].index);
  }

  double volts(unsigned channel) const { return volts_[channel]; }
  void setVolts(unsigned channel, double v) { volts_[channel] = v; }
  double vrefA() const { return vrefA_; }
  void setVrefA(double v) { vrefA_ = v; }
  double dieCelsius() const { return dieCelsius_; }
  void setDieCelsius(double c) { dieCelsius_ = c; }
  // The temperature sensor's output: VTSENS = 2.7 V - (T + 55) / 75.
  double sensorVolts() const { return 2.7 - (dieCelsius_ + 55.0) / 75.0; }

 private:
  static constexpr Pin kPins[kChannels] = {{'E', 3}, {'E', 2}, {'E', 1}, {'E', 0}, {'D', 7}, {'D', 6}, {'D', 5},
                                           {'D', 4}, {'E', 5}, {'E', 4}, {'B', 4}, {'B', 5}, {'D', 3}, {'D', 2},
                                           {'D', 1}, {'D', 0}, {'K', 0}, {'K', 1}, {'K', 2}, {'K', 3}};
  std::array<double, kChannels> volts_{};
  double vrefA_ = kDefaultVrefA;
  double dieCelsius_ = kDefaultDieCelsius;
};

}  // namespace tm4c
