// The EEPROM as firmware uses it, after waiting for it to power up:
//   1. A settings store in block 1 (a magic word and a boot count), read
//      with EERDWRINC, the count raised by one and written back; PN0 high
//      while the first word is written and polled for.
//   2. Block 2 with a password: the first boot writes a word and sets the
//      password. After a reset the block is locked: a write is refused
//      (NOPERM) while reads go on, a wrong password leaves it locked, the
//      right one unlocks it and the write goes through.
// Then the core sleeps.
#include "common/image.h"

volatile uint32_t bootCount;
volatile uint32_t lockedWriteStatus, lockedRead, wrongUnlock, rightUnlock, unlockedWriteStatus, protectedWord;

namespace {

constexpr uint32_t SETTINGS_BLOCK = 1, PROTECTED_BLOCK = 2;
constexpr uint32_t SETTINGS_MAGIC = 0x5E77EE01;
constexpr uint32_t PASSWORD = 0x0BADC0DE;
constexpr uint32_t FIRST_WORD = 0x0000AAAA, REFUSED_WORD = 0x0000BBBB, UNLOCKED_WORD = 0x0000CCCC;

void waitUntilDone() {
  while (EEPROM->EEDONE & EEPROM_EEDONE_WORKING) {
  }
}

void writeNext(uint32_t word) {
  EEPROM->EERDWRINC = word;
  waitUntilDone();
}

void updateSettings() {
  EEPROM->EEBLOCK = SETTINGS_BLOCK;
  EEPROM->EEOFFSET = 0;
  const uint32_t magic = EEPROM->EERDWRINC;
  const uint32_t count = magic == SETTINGS_MAGIC ? EEPROM->EERDWRINC + 1 : 1;
  EEPROM->EEOFFSET = 0;
  GPIO_PORTN->DATA[GPIO_PIN_0] = GPIO_PIN_0;
  writeNext(SETTINGS_MAGIC);
  GPIO_PORTN->DATA[GPIO_PIN_0] = 0;
  writeNext(count);
  EEPROM->EEOFFSET = 1;
  bootCount = EEPROM->EERDWR;
}

void useProtectedBlock() {
  EEPROM->EEBLOCK = PROTECTED_BLOCK;
  EEPROM->EEOFFSET = 0;
  if (!EEPROM->EEPASS[0]) {
    writeNext(FIRST_WORD);
    EEPROM->EEPROT = EEPROM_EEPROT_RW_UNLOCKED;
    EEPROM->EEPASS[0] = PASSWORD;
    return;
  }
  EEPROM->EERDWR = REFUSED_WORD;
  lockedWriteStatus = EEPROM->EEDONE;
  lockedRead = EEPROM->EERDWR;
  EEPROM->EEUNLOCK = ~PASSWORD;
  wrongUnlock = EEPROM->EEUNLOCK;
  EEPROM->EEUNLOCK = PASSWORD;
  rightUnlock = EEPROM->EEUNLOCK;
  EEPROM->EERDWR = UNLOCKED_WORD;
  waitUntilDone();
  unlockedWriteStatus = EEPROM->EEDONE;
  protectedWord = EEPROM->EERDWR;
}

}  // namespace

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_N);
  enableClock(SYSCTL_MODULE_EEPROM, 1);
  GPIO_PORTN->DIR = GPIO_PIN_0;
  GPIO_PORTN->DEN = GPIO_PIN_0;
  waitUntilDone();
  updateSettings();
  useProtectedBlock();
  for (;;) __asm volatile("wfi" ::: "memory");
}
