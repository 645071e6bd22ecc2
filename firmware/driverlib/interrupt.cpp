// PRIMASK and the NVIC set-enable registers.
#include "driverlib/interrupt.h"

#include "hw/tm4c1294ncpdt.h"

extern "C" {

bool IntMasterEnable(void) {
  uint32_t primask;
  __asm volatile(
      "mrs %0, primask\n"
      "cpsie i\n"
      : "=r"(primask)
      :
      : "memory");
  return (primask & 1) != 0;
}

bool IntMasterDisable(void) {
  uint32_t primask;
  __asm volatile(
      "mrs %0, primask\n"
      "cpsid i\n"
      : "=r"(primask)
      :
      : "memory");
  return (primask & 1) != 0;
}

void IntEnable(uint32_t ui32Interrupt) {
  // The core's own exceptions (below 16) have no NVIC enable.
  if (ui32Interrupt < FIRST_DEVICE_EXCEPTION || ui32Interrupt >= VECTOR_COUNT) {
    return;
  }
  const uint32_t n = ui32Interrupt - FIRST_DEVICE_EXCEPTION;
  SCS->EN[n / 32] = 1u << (n % 32);
}

}  // extern "C"
