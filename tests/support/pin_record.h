// Every level change of a board's pins, by pin name, and what a logic
// analyser would read off them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "board/board.h"

namespace tm4c::testing {

constexpr Picos us(uint64_t n) { return n * kPicosPerUs; }
constexpr Picos ms(uint64_t n) { return n * kPicosPerMs; }

struct Edge {
  Picos time;
  PinLevel level;
};

class PinRecord : public std::map<std::string, std::vector<Edge>> {
 public:
  // Records every change of `board`'s pins from now on.
  void attach(Board& board) {
    board.onPinChange([this](Picos t, const std::string& pin, PinLevel level) { (*this)[pin].push_back({t, level}); });
  }

  // The level of `pin` at time `t`; Floating before its first change.
  PinLevel levelAt(const std::string& pin, Picos t) const {
    PinLevel level = PinLevel::Floating;
    auto it = find(pin);
    if (it == end()) return level;
    for (const Edge& e : it->second) {
      if (e.time > t) break;
      level = e.level;
    }
    return level;
  }
  size_t risingEdges(const std::string& pin, Picos from = 0, Picos to = kNever) const {
    size_t n = 0;
    auto it = find(pin);
    if (it == end()) return 0;
    for (const Edge& e : it->second)
      if (e.level == PinLevel::High && e.time >= from && e.time <= to) ++n;
    return n;
  }
  // Durations of the high pulses of `pin` that ended within [from, to].
  std::vector<Picos> highPulses(const std::string& pin, Picos from = 0, Picos to = kNever) const {
    std::vector<Picos> widths;
    auto it = find(pin);
    if (it == end()) return widths;
    Picos rose = kNever;
    for (const Edge& e : it->second) {
      if (e.level == PinLevel::High) rose = e.time;
      else if (rose != kNever && e.time >= from && e.time <= to) widths.push_back(e.time - rose), rose = kNever;
    }
    return widths;
  }
};

}  // namespace tm4c::testing
