// What a test image includes: the chip's register blocks (the fixture's
// firmware/hw/tm4c1294ncpdt.h, and those only test images use), the handler
// names, and the few steps every image takes.
#pragma once

#include <stdint.h>

#include "common/handlers.h"
#include "common/registers.h"
#include "hw/tm4c1294ncpdt.h"

// Enables device interrupt `irq` (an IRQ_ number) in the NVIC.
inline void enableInterrupt(uint32_t irq) { SCS->EN[irq / 32] = 1u << (irq % 32); }

inline void enableInterrupts() { __asm volatile("cpsie i" ::: "memory"); }

// Runs the clock of the instances `bits` of peripheral class `module`
// (SYSCTL_MODULE_GPIO, bit n for port n) and waits until they are ready.
inline void enableClock(uint32_t module, uint32_t bits) {
  SYSCTL->RCGC[module] |= bits;
  while ((SYSCTL->PR[module] & bits) != bits) {
  }
}
