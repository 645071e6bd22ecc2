// Names of the Cortex-M4 core peripherals on the private peripheral bus
// (0xE0000000-0xE00FFFFF), for reports: "SysTick control (0xE000E010)",
// "DWT (0xE0001004)". Register names as in the Cortex-M4 generic user guide.
#pragma once

#include <cstdint>
#include <cstddef>

namespace tm4c {

// The register or block at `address` ("SysTick control", "DWT"), or nullptr
// outside the private peripheral bus.
const char* systemAddressName(uint32_t address);

// The name and the address, "SysTick control (0xE000E010)"; outside the
// private peripheral bus, the address alone. Written into `buffer` (which
// kSystemAddressText bytes always fit) and returned, without allocating, as
// reports of a firmware hammering a register are made millions of times.
constexpr size_t kSystemAddressText = 48;
const char* describeSystemAddress(uint32_t address, char (&buffer)[kSystemAddressText]);

// A report's text built in a fixed buffer with no formatting library call:
// cheap enough for the hottest guest-error paths.
class ReportText {
 public:
  ReportText& operator<<(const char* text);
  // "0x" and at least `digits` hex digits, upper or lower case.
  ReportText& hex(uint32_t value, int digits, bool upper);
  const char* c_str() const { return text_; }

 private:
  char text_[192] = {};
  size_t size_ = 0;
};

}  // namespace tm4c
