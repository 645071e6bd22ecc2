// The EEPROM module of the TM4C1294NCPDT: 6 KiB as 96 blocks of 16 words,
// read and written a word at a time through the block and offset registers.
//
// Register window: 0x400AF000, 0x1000 bytes (EESIZE, EEBLOCK, EEOFFSET,
// EERDWR, EERDWRINC, EEDONE, EESUPP, EEUNLOCK, EEPROT, EEPASS0-2, EEINT).
// Clock: RCGCEEPROM bit 0.
// Interrupt: through the flash controller's line (interrupt 29): with
// EEINT.INT set, the end of each write sets its FCRIS.ERIS (onDone).
// Pins: none.
//
// The word at EEBLOCK, EEOFFSET reads through EERDWR; EERDWRINC reads or
// writes the same word, then steps the offset (15 wraps to 0 in the same
// block). A write takes kWordWriteTime: EEDONE.WORKING is set until the word
// holds its new value; a write while one is in progress is refused with
// EEDONE.WRBUSY. After a reset the module is WORKING for kPowerUpTime, as the
// firmware's start-up expects to poll it clear. Erased words read 0xFFFFFFFF.
//
// Protection, per block (EEPROT and EEPASS0-2 act on the block EEBLOCK
// selects): a block may be given a password of one to three words, written
// once each into EEPASS0, EEPASS1, EEPASS2 (each reads 1 once set). A block
// with a password is locked after every reset, until its words are written
// to EEUNLOCK in order (EEUNLOCK reads 1 while the selected block is
// unlocked); block 0's password locks the whole module. EEPROT.PROT:
//   0: no password, read and write; with one, read, and write when unlocked;
//   1: with a password, read and write only when unlocked;
//   2: no password, read only; with one, read only when unlocked, never write.
// A refused access sets EEDONE.NOPERM (cleared by the next permitted one);
// a refused read returns 0.
//
// Caveat: EEPROT.ACC (supervisor only), hidden blocks (EEHIDE), the debug
// mass erase (EEDBGME), EEPROMPP, the copy buffer's erase time and EESUPP's retries
// are not modelled (reported when used); passwords and protection are not
// kept in --eeprom files, only the words.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/peripheral.h"
#include "core/scheduler.h"
#include "core/time.h"

namespace tm4c {

namespace eeprom {

// Register offsets.
constexpr uint32_t EESIZE = 0x000;     // size: words and blocks
constexpr uint32_t EEBLOCK = 0x004;    // current block
constexpr uint32_t EEOFFSET = 0x008;   // current word offset in the block
constexpr uint32_t EERDWR = 0x010;     // read/write the current word
constexpr uint32_t EERDWRINC = 0x014;  // read/write, then step the offset
constexpr uint32_t EEDONE = 0x018;     // status
constexpr uint32_t EESUPP = 0x01C;     // support control and status
constexpr uint32_t EEUNLOCK = 0x020;   // unlock with the password
constexpr uint32_t EEPROT = 0x030;     // the current block's protection
constexpr uint32_t EEPASS0 = 0x034;    // the current block's password, words 0-2
constexpr uint32_t EEPASS1 = 0x038;
constexpr uint32_t EEPASS2 = 0x03C;
constexpr uint32_t EEINT = 0x040;      // interrupt on completion
constexpr uint32_t EEHIDE0 = 0x050;    // hidden blocks
constexpr uint32_t EEDBGME = 0x080;    // debug mass erase

// EEDONE bits.
constexpr uint32_t EEDONE_WORKING = 1u << 0;
constexpr uint32_t EEDONE_NOPERM = 1u << 4;
constexpr uint32_t EEDONE_WRBUSY = 1u << 5;
// EEPROT fields.
constexpr uint32_t EEPROT_PROT_M = 0x7;
constexpr uint32_t EEPROT_ACC = 1u << 3;
constexpr uint32_t EEINT_INT = 1u << 0;

constexpr unsigned kBlocks = 96, kWordsPerBlock = 16, kWords = kBlocks * kWordsPerBlock;
constexpr uint32_t kBytes = kWords * 4;
constexpr unsigned kPasswordWords = 3;

// Write and power-up times (readings of the datasheet's timing table).
constexpr Picos kWordWriteTime = 110 * kPicosPerUs;
constexpr Picos kPowerUpTime = 10 * kPicosPerUs;

}  // namespace eeprom

class Eeprom final : public Peripheral {
 public:
  Eeprom(Scheduler& scheduler, GuestErrors& errors);

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;
  std::vector<RegisterName> registerNames() const override;
  // EERDWRINC's read steps the offset; the rest read without side effects.
  bool readIsPure(uint32_t offset) const override { return offset != eeprom::EERDWRINC; }

  // The words as bytes (little-endian), eeprom::kBytes of them, and back.
  std::vector<uint8_t> content() const;
  void load(const std::vector<uint8_t>& bytes);

  // A write finished with EEINT.INT set.
  std::function<void()> onDone;

 private:
  struct Block {
    std::array<uint32_t, eeprom::kPasswordWords> password{};
    unsigned passwordWords = 0;  // 0: none
    uint32_t prot = 0;
    bool unlocked = false;
  };
  std::optional<uint32_t> registerValue(uint32_t offset) const;
  bool mayRead(unsigned block) const;
  bool mayWrite(unsigned block) const;
  bool locked(unsigned block) const;
  uint32_t readWord();
  void writeWord(uint32_t value);
  void writePassword(unsigned word, uint32_t value);
  void unlock(uint32_t value);

  Scheduler& scheduler_;
  std::array<uint32_t, eeprom::kWords> words_;
  std::array<Block, eeprom::kBlocks> blocks_{};
  uint32_t block_ = 0, offset_ = 0, done_ = 0, int_ = 0;
  std::vector<uint32_t> unlockWords_;  // written to EEUNLOCK so far
  Scheduler::Id busyEvent_ = 0;
};

}  // namespace tm4c
