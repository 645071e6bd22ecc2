#include "eeprom.h"

namespace tm4c {

using namespace eeprom;

namespace {

constexpr uint32_t kEesize = (kBlocks << 16) | kWords;  // BLKCNT, WORDCNT
constexpr uint32_t kOffsetMask = kWordsPerBlock - 1;
constexpr uint32_t kErased = 0xFFFFFFFF;
constexpr uint32_t PROT_READ_WRITE = 0, PROT_READ_ONLY = 2;  // and 1: only when unlocked

}  // namespace

Eeprom::Eeprom(Scheduler& scheduler, GuestErrors& errors)
    : Peripheral("EEPROM", 0x400AF000, 0x1000, errors), scheduler_(scheduler) {
  words_.fill(kErased);
  reset();
}

void Eeprom::reset() {
  block_ = offset_ = int_ = 0;
  unlockWords_.clear();
  for (Block& b : blocks_) b.unlocked = false;
  scheduler_.cancel(busyEvent_);
  // The module reads its state from the array after a reset before it
  // answers: WORKING until then.
  done_ = EEDONE_WORKING;
  busyEvent_ = scheduler_.after(kPowerUpTime, [this] {
    done_ &= ~EEDONE_WORKING;
    busyEvent_ = 0;
  });
}

bool Eeprom::locked(unsigned block) const {
  auto lockedAlone = [this](unsigned b) { return blocks_[b].passwordWords && !blocks_[b].unlocked; };
  return lockedAlone(0) || lockedAlone(block);
}

bool Eeprom::mayRead(unsigned block) const {
  if (!locked(block)) return true;
  const bool moduleLocked = blocks_[0].passwordWords && !blocks_[0].unlocked;
  return !moduleLocked && (blocks_[block].prot & EEPROT_PROT_M) == PROT_READ_WRITE;
}

bool Eeprom::mayWrite(unsigned block) const {
  if ((blocks_[block].prot & EEPROT_PROT_M) == PROT_READ_ONLY) return false;
  return !locked(block);
}

std::optional<uint32_t> Eeprom::registerValue(uint32_t offset) const {
  switch (offset) {
    case EESIZE: return kEesize;
    case EEBLOCK: return block_;
    case EEOFFSET: return offset_;
    case EEDONE: return done_;
    case EESUPP: return 0;  // no retry needed
    case EEUNLOCK: return locked(block_) ? 0 : 1;
    case EEPROT: return blocks_[block_].prot;
    case EEPASS0:
    case EEPASS1:
    case EEPASS2: return (offset - EEPASS0) / 4 < blocks_[block_].passwordWords ? 1 : 0;
    case EEINT: return int_;
  }
  return std::nullopt;
}

uint32_t Eeprom::read(uint32_t offset) {
  if (offset == EERDWR || offset == EERDWRINC) {
    const uint32_t word = readWord();
    if (offset == EERDWRINC) offset_ = (offset_ + 1) & kOffsetMask;
    return word;
  }
  if (auto value = registerValue(offset)) return *value;
  guestError("read of unmodelled register at offset " + hex(offset) + ", reads 0");
  return 0;
}

uint32_t Eeprom::peek(uint32_t offset) const {
  if (offset == EERDWR || offset == EERDWRINC) return words_[block_ * kWordsPerBlock + offset_];
  return registerValue(offset).value_or(0);
}

uint32_t Eeprom::readWord() {
  if (!mayRead(block_)) {
    done_ |= EEDONE_NOPERM;
    return 0;
  }
  done_ &= ~EEDONE_NOPERM;
  return words_[block_ * kWordsPerBlock + offset_];
}

void Eeprom::write(uint32_t offset, uint32_t value) {
  switch (offset) {
    case EEBLOCK:
      if (value >= kBlocks) {
        guestError("EEBLOCK " + std::to_string(value) + ": the EEPROM has blocks 0-95; ignored");
        return;
      }
      block_ = value;
      unlockWords_.clear();
      return;
    case EEOFFSET: offset_ = value & kOffsetMask; return;
    case EERDWR: writeWord(value); return;
    case EERDWRINC:
      writeWord(value);
      offset_ = (offset_ + 1) & kOffsetMask;
      return;
    case EEUNLOCK: unlock(value); return;
    case EEPROT:
      if (value & EEPROT_ACC) guestError("EEPROT.ACC (supervisor-only access) is not modelled; stored");
      if (locked(block_)) {
        done_ |= EEDONE_NOPERM;
        return;
      }
      blocks_[block_].prot = value & (EEPROT_PROT_M | EEPROT_ACC);
      return;
    case EEPASS0:
    case EEPASS1:
    case EEPASS2: writePassword((offset - EEPASS0) / 4, value); return;
    case EEINT: int_ = value & EEINT_INT; return;
    case EESIZE:
    case EEDONE:
      guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset) + ", ignored");
      return;
  }
  guestError("write of " + hex(value) + " to unmodelled register at offset " + hex(offset) + ", ignored");
}

void Eeprom::writeWord(uint32_t value) {
  if (done_ & EEDONE_WORKING) {
    done_ |= EEDONE_WRBUSY;
    guestError("EERDWR write while EEDONE.WORKING is set; refused (poll EEDONE first)");
    return;
  }
  if (!mayWrite(block_)) {
    done_ |= EEDONE_NOPERM;
    return;
  }
  done_ = EEDONE_WORKING;
  const unsigned index = block_ * kWordsPerBlock + offset_;
  busyEvent_ = scheduler_.after(kWordWriteTime, [this, index, value] {
    words_[index] = value;
    done_ &= ~EEDONE_WORKING;
    busyEvent_ = 0;
    if ((int_ & EEINT_INT) && onDone) onDone();
  });
}

void Eeprom::writePassword(unsigned word, uint32_t value) {
  Block& b = blocks_[block_];
  if (locked(block_)) {
    done_ |= EEDONE_NOPERM;
    return;
  }
  if (word < b.passwordWords) {
    guestError("EEPASS" + std::to_string(word) + " of block " + std::to_string(block_) +
               " is already set; a password is written once");
    return;
  }
  if (word != b.passwordWords) {
    guestError("EEPASS" + std::to_string(word) + " written before EEPASS" + std::to_string(b.passwordWords) +
               "; a password's words are set in order; ignored");
    return;
  }
  b.password[word] = value;
  b.passwordWords = word + 1;
  b.unlocked = true;  // locked from the next reset
}

void Eeprom::unlock(uint32_t value) {
  Block& b = blocks_[block_];
  if (!b.passwordWords) return;
  const size_t n = unlockWords_.size();
  if (b.password[n] != value) {
    unlockWords_.clear();
    b.unlocked = false;
    return;
  }
  unlockWords_.push_back(value);
  if (unlockWords_.size() == b.passwordWords) {
    b.unlocked = true;
    unlockWords_.clear();
  }
}

std::vector<uint8_t> Eeprom::content() const {
  std::vector<uint8_t> bytes(kBytes);
  for (unsigned i = 0; i < kWords; ++i)
    for (unsigned k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<uint8_t>(words_[i] >> (8 * k));
  return bytes;
}

void Eeprom::load(const std::vector<uint8_t>& bytes) {
  for (unsigned i = 0; i < kWords && 4 * i + 3 < bytes.size(); ++i)
    words_[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | uint32_t(bytes[4 * i + 3]) << 24;
}

std::vector<Peripheral::RegisterName> Eeprom::registerNames() const {
  using namespace eeprom;
  return {{"EESIZE", EESIZE},     {"EEBLOCK", EEBLOCK}, {"EEOFFSET", EEOFFSET}, {"EERDWR", EERDWR},
          {"EERDWRINC", EERDWRINC}, {"EEDONE", EEDONE}, {"EESUPP", EESUPP},     {"EEUNLOCK", EEUNLOCK},
          {"EEPROT", EEPROT},     {"EEPASS0", EEPASS0}, {"EEPASS1", EEPASS1},   {"EEPASS2", EEPASS2},
          {"EEINT", EEINT},       {"EEHIDE0", EEHIDE0}, {"EEDBGME", EEDBGME}};
}

}  // namespace tm4c
