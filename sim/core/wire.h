// A digital signal between a peripheral and the pin multiplexer, such as a
// UART's transmit output or receive input. Idle level high, as a UART line.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace tm4c {

class Wire {
 public:
  explicit Wire(bool level = true) : level_(level) {}
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  bool level() const { return level_; }
  void drive(bool level) {
    if (level == level_) return;
    level_ = level;
    for (auto& listener : listeners_) listener(level);
  }
  void onChange(std::function<void(bool)> listener) { listeners_.push_back(std::move(listener)); }
  size_t listeners() const { return listeners_.size(); }

 private:
  bool level_;
  std::vector<std::function<void(bool)>> listeners_;
};

}  // namespace tm4c
