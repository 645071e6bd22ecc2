// The flash as firmware uses it, in three parts one after the other:
//   1. A settings store: the record at SETTINGS (a magic word and a boot
//      count) is read, the count raised by one and the record written back
//      (erase of its 16 KiB block, two word programs). Started again with
//      the flash it left, the count goes on. PN0 is high from the erase
//      command to the end of the poll that waits for it, PN1 likewise for
//      the first word's program, which lowers PN1 without polling: the
//      processor runs from the bank pair being written, so its fetches wait
//      for the operation.
//   2. A bootloader's update: erase of the block at UPDATE, 32 words through
//      the write buffer, verified word by word against what was sent; then
//      its first word programmed again with ones over its zeros.
//   3. The bootloader protects its own first 2 KiB block (FMPPE0 bit 0) and
//      tries to erase it: refused (FCRIS.ARIS), the vector table intact.
// Then the core sleeps.
#include "common/image.h"

volatile uint32_t bootCount;
volatile uint32_t erasedWord;  // a word of flash no one programmed
volatile uint32_t updateMismatches = 0xFFFFFFFF;
volatile uint32_t updateStatus;     // FCRIS after the buffered write
volatile uint32_t overwriteStatus, overwritten;  // FCRIS and the word after ones programmed over zeros
volatile uint32_t violationStatus;  // FCRIS after the refused erase
volatile uint32_t resetVectorBefore, resetVectorAfter;  // around it

namespace {

constexpr uint32_t SETTINGS = 0x00040000;  // in the bank pair the code runs from
constexpr uint32_t SETTINGS_MAGIC = 0x5E771265;
constexpr uint32_t UPDATE = 0x00080000;
constexpr uint32_t UNTOUCHED = 0x000C0000;
constexpr uint32_t UPDATE_WORDS = 32;
constexpr uint32_t RESET_VECTOR = 0x00000004;

// Read through a register the compiler cannot see into: flash starts at
// address 0, which it would take for a null pointer.
uint32_t flashWord(uint32_t address) {
  volatile uint32_t *word = reinterpret_cast<volatile uint32_t *>(address);
  __asm volatile("" : "+r"(word));
  return *word;
}

void waitUntilDone(uint32_t bit) {
  while (FLASH->FMC & bit) {
  }
}

void eraseBlock(uint32_t address) {
  FLASH->FMA = address;
  FLASH->FMC = FLASH_FMC_WRKEY | FLASH_FMC_ERASE;
  waitUntilDone(FLASH_FMC_ERASE);
}

void programWord(uint32_t address, uint32_t word) {
  FLASH->FMA = address;
  FLASH->FMD = word;
  FLASH->FMC = FLASH_FMC_WRKEY | FLASH_FMC_WRITE;
  waitUntilDone(FLASH_FMC_WRITE);
}

void startProgram(uint32_t address, uint32_t word) {
  FLASH->FMA = address;
  FLASH->FMD = word;
  FLASH->FMC = FLASH_FMC_WRKEY | FLASH_FMC_WRITE;
}

__attribute__((noinline)) void lowerPn1() { GPIO_PORTN->DATA[GPIO_PIN_1] = 0; }

void updateSettings() {
  const uint32_t count = flashWord(SETTINGS) == SETTINGS_MAGIC ? flashWord(SETTINGS + 4) + 1 : 1;
  GPIO_PORTN->DATA[GPIO_PIN_0] = GPIO_PIN_0;
  eraseBlock(SETTINGS);
  GPIO_PORTN->DATA[GPIO_PIN_0] = 0;
  GPIO_PORTN->DATA[GPIO_PIN_1] = GPIO_PIN_1;
  startProgram(SETTINGS, SETTINGS_MAGIC);
  lowerPn1();  // no poll: the fetch of this call's code waits for the program
  waitUntilDone(FLASH_FMC_WRITE);
  programWord(SETTINGS + 4, count);
  bootCount = flashWord(SETTINGS + 4);
}

uint32_t updateWord(uint32_t n) { return 0xC0DE0000 | (n * 0x0101); }

void writeUpdate() {
  eraseBlock(UPDATE);
  FLASH->FCMISC = FLASH_FCRIS_PRIS | FLASH_FCRIS_ARIS | FLASH_FCRIS_INVDRIS;
  FLASH->FMA = UPDATE;
  for (uint32_t n = 0; n < UPDATE_WORDS; ++n) FLASH->FWB[n] = updateWord(n);
  FLASH->FMC2 = FLASH_FMC_WRKEY | FLASH_FMC2_WRBUF;
  while (FLASH->FMC2 & FLASH_FMC2_WRBUF) {
  }
  updateStatus = FLASH->FCRIS;
  uint32_t mismatches = 0;
  for (uint32_t n = 0; n < UPDATE_WORDS; ++n) mismatches += flashWord(UPDATE + 4 * n) != updateWord(n);
  updateMismatches = mismatches;
  // Programming cannot set a bit that is 0: the word keeps its zeros.
  FLASH->FCMISC = FLASH_FCRIS_PRIS | FLASH_FCRIS_INVDRIS;
  programWord(UPDATE, 0xFFFF00FF);
  overwriteStatus = FLASH->FCRIS;
  overwritten = flashWord(UPDATE);
}

void eraseProtectedBlock() {
  FLASH->FCMISC = FLASH_FCRIS_PRIS | FLASH_FCRIS_ARIS | FLASH_FCRIS_INVDRIS;
  resetVectorBefore = flashWord(RESET_VECTOR);
  FLASH_FMPPE[0] = ~1u;  // the block at address 0: the vector table
  eraseBlock(0);
  violationStatus = FLASH->FCRIS;
  resetVectorAfter = flashWord(RESET_VECTOR);
}

}  // namespace

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_N);
  GPIO_PORTN->DIR = GPIO_PIN_0 | GPIO_PIN_1;
  GPIO_PORTN->DEN = GPIO_PIN_0 | GPIO_PIN_1;
  erasedWord = flashWord(UNTOUCHED);
  updateSettings();
  writeUpdate();
  eraseProtectedBlock();
  for (;;) __asm volatile("wfi" ::: "memory");
}
