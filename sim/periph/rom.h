// The on-chip ROM of the TM4C1294NCPDT at 0x01000000: it holds the vendor's
// boot loader and peripheral driver library, reached through the API table
// at 0x01000010 (the library's ROM_ and MAP_ calls read it). The board has
// neither and does not imitate them: every read is one report per place,
// saying so and what to do, and reads 0.
//
// Register window: 0x01000000, 16 MiB (the memory map's ROM region).
// Interrupt: none. Pins: none.
#pragma once

#include <cstdint>
#include <string>

#include "core/peripheral.h"

namespace tm4c {

class Rom final : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x01000000;
  static constexpr uint32_t kSize = 0x01000000;
  // What the firmware should do instead, for this report and a call's.
  static const char* const kAdvice;

  explicit Rom(GuestErrors& errors) : Peripheral("ROM", kBase, kSize, errors), errors_(errors) {}

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t) const override { return 0; }
  void write(uint32_t offset, uint32_t value) override;
  void reset() override {}

 private:
  void report(uint32_t offset, const char* access);
  GuestErrors& errors_;
};

}  // namespace tm4c
