// Bit-banding as firmware uses it:
//   1. SRAM: bits of `flags` set and cleared one at a time through its
//      alias words, and one read back through its alias.
//   2. GPIO: PN0 pulsed three times through the alias of bit 0 of port N's
//      DATA register at offset 0x3FC (every pin in the address mask); PN1
//      written through the alias of DATA at offset 0, whose address mask
//      selects no pin, so it stays low. PN2, high throughout, keeps its
//      level through each read-modify-write of the register.
//   3. A write-1-to-clear register: one of two latched GPIO edges cleared
//      through the alias of its bit in ICR.
// Then the core sleeps.
#include "common/image.h"

volatile uint32_t flags;
volatile uint32_t bit31Read, bit4Read;
volatile uint32_t risBefore, risAfter;  // port N's RIS around clearing one edge through ICR's alias

namespace {

constexpr uintptr_t SRAM_BASE = 0x20000000, SRAM_ALIAS = 0x22000000;
constexpr uintptr_t PERIPHERAL_BASE = 0x40000000, PERIPHERAL_ALIAS = 0x42000000;
constexpr uint32_t PULSES = 3;

volatile uint32_t *alias(uintptr_t regionBase, uintptr_t aliasBase, volatile void *word, unsigned bit) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(word) - regionBase;
  return reinterpret_cast<volatile uint32_t *>(aliasBase + offset * 32 + bit * 4);
}

volatile uint32_t *sramBit(volatile uint32_t *word, unsigned bit) { return alias(SRAM_BASE, SRAM_ALIAS, word, bit); }

volatile uint32_t *peripheralBit(volatile uint32_t *reg, unsigned bit) {
  return alias(PERIPHERAL_BASE, PERIPHERAL_ALIAS, reg, bit);
}

}  // namespace

int main(void) {
  flags = 0;
  *sramBit(&flags, 0) = 1;
  *sramBit(&flags, 5) = 1;
  *sramBit(&flags, 31) = 1;
  *sramBit(&flags, 5) = 0;
  bit31Read = *sramBit(&flags, 31);
  bit4Read = *sramBit(&flags, 4);

  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_N);
  GPIO_PORTN->DIR = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2;
  GPIO_PORTN->DEN = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2;
  GPIO_PORTN->DATA[GPIO_PIN_2] = GPIO_PIN_2;
  volatile uint32_t *pn0 = peripheralBit(&GPIO_PORTN->DATA[0xFF], 0);
  volatile uint32_t *pn1Unmasked = peripheralBit(&GPIO_PORTN->DATA[0], 1);
  for (uint32_t i = 0; i < PULSES; ++i) {
    *pn0 = 1;
    *pn1Unmasked = 1;
    *pn0 = 0;
  }

  // Rising edges on PN3 and PN4 latch in RIS; ICR's bit 3 alias clears PN3's
  // alone (ICR reads 0, so the write back carries no other ones).
  GPIO_PORTN->DIR |= GPIO_PIN_3 | GPIO_PIN_4;
  GPIO_PORTN->DEN |= GPIO_PIN_3 | GPIO_PIN_4;
  GPIO_PORTN->IEV = GPIO_PIN_3 | GPIO_PIN_4;
  GPIO_PORTN->ICR = 0xFF;  // PN0's falling edges above
  GPIO_PORTN->DATA[GPIO_PIN_3 | GPIO_PIN_4] = GPIO_PIN_3 | GPIO_PIN_4;
  risBefore = GPIO_PORTN->RIS;
  *peripheralBit(&GPIO_PORTN->ICR, 3) = 1;
  risAfter = GPIO_PORTN->RIS;
  for (;;) __asm volatile("wfi" ::: "memory");
}
