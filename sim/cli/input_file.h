// Files tm4c-sim reads besides the image.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tm4c {

// A one-line reason an input file cannot be used.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of the --uart0-in file, read whole before the run. Refuses a
// directory, an unreadable file and one that never ends (/dev/zero): more
// than kUart0InMaxBytes. Throws InputError.
constexpr size_t kUart0InMaxBytes = size_t(64) << 20;
std::vector<uint8_t> readUart0Input(const std::string& path);

}  // namespace tm4c
