// Console on a UART.
#pragma once

#include <stdint.h>

extern "C" {
// If UART `ui32PortNum` is present: clocks it, sets it to `ui32Baud` 8-N-1
// from `ui32SrcClock`, enables it and makes it the console. Otherwise does
// nothing.
void UARTStdioConfig(uint32_t ui32PortNum, uint32_t ui32Baud, uint32_t ui32SrcClock);
}
