// Processor interrupt masking and the NVIC enables.
#pragma once

#include <stdint.h>

constexpr uint32_t INT_UART0 = 21;   // exception number of UART0

extern "C" {
// Unmask / mask interrupts in the processor (PRIMASK). Both return whether
// interrupts were masked before the call.
bool IntMasterEnable(void);
bool IntMasterDisable(void);

// Enables a device interrupt (exception number 16 and up) in the NVIC.
void IntEnable(uint32_t ui32Interrupt);
}
