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

// The bytes of a --uartN-in file (`option` names it in messages), read whole
// before the run. Refuses a directory, an unreadable file and one that never
// ends (/dev/zero): more than kUartInMaxBytes. Throws InputError.
constexpr size_t kUartInMaxBytes = size_t(64) << 20;
std::vector<uint8_t> readUartInput(const std::string& option, const std::string& path);

// The content a memory kept across runs (--flash, --eeprom) starts from:
// the file's bytes, exactly `size` of them, or nothing when the file does not
// exist yet (the run starts from the memory's power-up content and creates
// it). Throws InputError for a file of another size or one that cannot be read.
std::vector<uint8_t> readSavedMemory(const std::string& option, const std::string& path, size_t size);

}  // namespace tm4c
