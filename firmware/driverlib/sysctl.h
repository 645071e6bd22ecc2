// System control: clock set-up, peripheral clock gating, busy-wait delay.
#pragma once

#include <stdint.h>

// Peripheral identifiers: bits 15:8 the byte offset of the peripheral's word
// in the RCGC (clock gating) and PP (present) register groups, bits 7:0 its
// bit in that word.
constexpr uint32_t SYSCTL_PERIPH_GPIOA = 0xF0000800;
constexpr uint32_t SYSCTL_PERIPH_GPIOJ = 0xF0000808;
constexpr uint32_t SYSCTL_PERIPH_GPION = 0xF000080C;
constexpr uint32_t SYSCTL_PERIPH_UART0 = 0xF0001800;     // UARTn is this plus n
constexpr uint32_t SYSCTL_PERIPH_UART2 = SYSCTL_PERIPH_UART0 + 2;

// Clock configuration words, ORed together.
constexpr uint32_t SYSCTL_XTAL_25MHZ = 0x1Au << 6;       // crystal frequency field 10:6
constexpr uint32_t SYSCTL_OSC_MAIN = 0x0u << 4;          // oscillator field 5:4: main oscillator
constexpr uint32_t SYSCTL_USE_PLL = 0x0u << 11;          // clock through the PLL
constexpr uint32_t SYSCTL_CFG_VCO_240 = 0xF1u << 24;     // PLL VCO at 240 MHz

extern "C" {
// Runs the system clock from the configuration's source, at the highest
// frequency not above `ui32SysClock`. Returns that frequency, or 0 when the
// configuration is not supported or the oscillator or PLL does not start
// (the clock then stays on the internal oscillator).
uint32_t SysCtlClockFreqSet(uint32_t ui32Config, uint32_t ui32SysClock);

// Turns the peripheral's run-mode clock on; returns without waiting for it.
void SysCtlPeripheralEnable(uint32_t ui32Peripheral);

// Whether this part has the peripheral.
bool SysCtlPeripheralPresent(uint32_t ui32Peripheral);

// Busy-waits `ui32Count` passes of three cycles; 0 means 2^32 passes.
void SysCtlDelay(uint32_t ui32Count);
}
