// Reads a tm4c-sim --uart0-log file: one byte a line, the time of its start
// bit in nanoseconds and the byte in hex ("1154738 01").
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace fixture {

// Calls `byte` for every line; throws SourceError on an unreadable file or a
// line that is not "NS HEX".
void readUartLog(const std::string& path, const std::function<void(uint64_t ns, uint8_t value)>& byte);

}  // namespace fixture
