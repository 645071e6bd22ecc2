// Names of the Cortex-M4 core peripherals on the private peripheral bus
// (0xE0000000-0xE00FFFFF), for reports: "SysTick control (0xE000E010)",
// "DWT (0xE0001004)". Register names as in the Cortex-M4 generic user guide.
#pragma once

#include <cstdint>
#include <string>

namespace tm4c {

// The register or block at `address` and the address; outside the private
// peripheral bus, the address alone.
std::string describeSystemAddress(uint32_t address);

}  // namespace tm4c
