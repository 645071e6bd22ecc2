#include "i2c_eeprom.h"

#include <utility>

namespace tm4c {

bool I2cEeprom::validSize(uint32_t size) {
  return size >= kSmallest && size <= kLargest && (size & (size - 1)) == 0;
}

unsigned I2cEeprom::addressesTaken(uint32_t size) {
  const uint32_t reach = size <= 2048 ? 256 : 65536;
  return size > reach ? size / reach : 1;
}

unsigned I2cEeprom::pageSize(uint32_t size) {
  if (size <= 256) return 8;
  if (size <= 2048) return 16;
  if (size <= 8192) return 32;
  if (size <= 32768) return 64;
  if (size <= 65536) return 128;
  return 256;
}

I2cEeprom::I2cEeprom(uint8_t address, std::vector<uint8_t> content, Scheduler& scheduler)
    : address_(address), memory_(std::move(content)), scheduler_(scheduler) {}

// A START, repeated or not, abandons bytes not yet ended by a STOP: only a
// STOP starts the internal write.
void I2cEeprom::start() {
  page_.clear();
  state_ = State::Idle;
}

bool I2cEeprom::address(uint8_t byte) {
  const uint8_t device = byte >> 1;
  const unsigned taken = addressesTaken(static_cast<uint32_t>(memory_.size()));
  if (busy() || device < address_ || device >= address_ + taken) {
    state_ = State::Idle;
    return false;
  }
  highBits_ = uint32_t(device - address_) << (8 * addressBytes());
  if (byte & 1) {
    state_ = State::Reading;
  } else {
    state_ = State::Addressed;
    addressBytesSeen_ = 0;
  }
  return true;
}

bool I2cEeprom::write(uint8_t byte) {
  const uint32_t size = static_cast<uint32_t>(memory_.size());
  if (state_ == State::Addressed) {
    pointer_ = addressBytesSeen_ == 0 ? byte : (pointer_ << 8 | byte);
    if (++addressBytesSeen_ == addressBytes()) {
      pointer_ = (highBits_ | pointer_) & (size - 1);
      state_ = State::Writing;
    }
    return true;
  }
  if (state_ != State::Writing) return false;
  page_.emplace_back(pointer_, byte);
  const uint32_t page = pageSize(size);
  pointer_ = (pointer_ & ~(page - 1)) | ((pointer_ + 1) & (page - 1));
  return true;
}

uint8_t I2cEeprom::read() {
  if (state_ != State::Reading) return 0xFF;
  const uint8_t byte = memory_[pointer_];
  pointer_ = (pointer_ + 1) & (static_cast<uint32_t>(memory_.size()) - 1);
  return byte;
}

// The page buffer goes to the memory at the STOP, and the write cycle
// begins.
void I2cEeprom::stop() {
  if (state_ == State::Writing && !page_.empty()) {
    for (const auto& [at, byte] : page_) memory_[at] = byte;
    busyUntil_ = scheduler_.now() + kWriteCycle;
  }
  page_.clear();
  state_ = State::Idle;
}

}  // namespace tm4c
