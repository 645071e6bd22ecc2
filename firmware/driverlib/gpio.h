// GPIO: pin function, pad and direction set-up, masked writes.
#pragma once

#include <stdint.h>

#include "hw/tm4c1294ncpdt.h"

// Pin-function words for GPIOPinConfigure: bits 23:16 the port index
// (A = 0, B, C, D, E, F, G, H, J, K, L, M, N, P, Q), bits 15:8 the shift of
// the pin's field in PCTL, bits 3:0 the function number.
constexpr uint32_t GPIO_PA0_U0RX = 0x00000001;
constexpr uint32_t GPIO_PA1_U0TX = 0x00000401;
constexpr uint32_t GPIO_PA6_U2RX = 0x00001801;
constexpr uint32_t GPIO_PA7_U2TX = 0x00001C01;

extern "C" {
// Gives one pin the function its word names.
void GPIOPinConfigure(uint32_t ui32PinConfig);

// The pins to their selected peripheral function: 2-mA push-pull, digital.
void GPIOPinTypeUART(GpioRegs *port, uint8_t ui8Pins);

// The pins to push-pull outputs: 2 mA, digital.
void GPIOPinTypeGPIOOutput(GpioRegs *port, uint8_t ui8Pins);

// Writes `ui8Val` to the pins in `ui8Pins`; the others keep their level.
void GPIOPinWrite(GpioRegs *port, uint8_t ui8Pins, uint8_t ui8Val);
}
