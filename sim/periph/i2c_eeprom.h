// A 24C-series serial EEPROM on an I2C bus, 128 bytes (24C01) to 128 KiB
// (24C1024), as a user attaches it to the board.
//
// Addressing: up to 2 KiB, one word-address byte; the address bits above it
// take the low bits of the device address (a 24C16 answers at ADDR to
// ADDR + 7). From 4 KiB, two word-address bytes; a 24C1024's bit 16 is the
// device address's bit 0.
// Write: the address bytes set the pointer; data bytes fill a page buffer
// (the pointer wraps within the page: 8 bytes up to 256 B, 16 up to 2 KiB,
// 32 up to 8 KiB, 64 up to 32 KiB, 128 at 64 KiB, 256 at 128 KiB), written at
// the STOP. The write cycle (kWriteCycle) follows: the device NACKs its
// address until it ends (acknowledge polling).
// Read: from the pointer (set by a write of the address bytes, then a
// repeated START), sequential, wrapping at the end of the memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "core/time.h"
#include "periph/i2c.h"

namespace tm4c {

class I2cEeprom final : public I2cDevice {
 public:
  // The write cycle's time, the family's longest (tWR).
  static constexpr Picos kWriteCycle = 5 * kPicosPerMs;
  static constexpr uint32_t kSmallest = 128, kLargest = 128 * 1024;

  // Whether `size` is a 24C size (a power of two, 128 B to 128 KiB).
  static bool validSize(uint32_t size);
  // How many device addresses a memory of `size` bytes answers at, from an
  // address that is a multiple of this.
  static unsigned addressesTaken(uint32_t size);
  static unsigned pageSize(uint32_t size);

  // `content` is `size` bytes (erased: 0xFF).
  I2cEeprom(uint8_t address, std::vector<uint8_t> content, Scheduler& scheduler);

  const std::vector<uint8_t>& content() const { return memory_; }

  void start() override;
  bool address(uint8_t byte) override;
  bool write(uint8_t byte) override;
  uint8_t read() override;
  void stop() override;

 private:
  enum class State { Idle, Addressed, Writing, Reading };
  unsigned addressBytes() const { return memory_.size() <= 2048 ? 1 : 2; }
  bool busy() const { return scheduler_.now() < busyUntil_; }

  const uint8_t address_;
  std::vector<uint8_t> memory_;
  Scheduler& scheduler_;
  State state_ = State::Idle;
  uint32_t pointer_ = 0;
  uint32_t highBits_ = 0;         // the word address's bits from the device address
  unsigned addressBytesSeen_ = 0;
  std::vector<std::pair<uint32_t, uint8_t>> page_;  // bytes written since the START
  Picos busyUntil_ = 0;
};

}  // namespace tm4c
