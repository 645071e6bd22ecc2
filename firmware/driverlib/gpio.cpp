// GPIO pin set-up and masked writes.
#include "driverlib/gpio.h"

namespace {

// Ports in the order of the pin-function words' port index.
GpioRegs *const PORTS[] = {
    GPIO_PORTA, GPIO_PORTB, GPIO_PORTC, GPIO_PORTD, GPIO_PORTE,
    GPIO_PORTF, GPIO_PORTG, GPIO_PORTH, GPIO_PORTJ, GPIO_PORTK,
    GPIO_PORTL, GPIO_PORTM, GPIO_PORTN, GPIO_PORTP, GPIO_PORTQ,
};
constexpr uint32_t PORT_COUNT = sizeof(PORTS) / sizeof(PORTS[0]);
constexpr uint32_t PCTL_SHIFT_MAX = 28;   // field of pin 7

// 2-mA drive, push-pull without pull resistors, digital.
void setPads2mAPushPull(GpioRegs *port, uint8_t pins) {
  port->DR2R |= pins;
  port->DR4R &= ~pins;
  port->DR8R &= ~pins;
  port->DR12R &= ~pins;
  port->ODR &= ~pins;
  port->PUR &= ~pins;
  port->PDR &= ~pins;
  port->DEN |= pins;
  port->AMSEL &= ~pins;
}

}  // namespace

extern "C" {

void GPIOPinConfigure(uint32_t ui32PinConfig) {
  const uint32_t portIndex = (ui32PinConfig >> 16) & 0xFF;
  const uint32_t shift = (ui32PinConfig >> 8) & 0xFF;
  if (portIndex >= PORT_COUNT || shift > PCTL_SHIFT_MAX) {
    return;
  }
  GpioRegs *port = PORTS[portIndex];
  port->PCTL = withField(port->PCTL, GPIO_PCTL_PMC_M << shift, shift, ui32PinConfig & GPIO_PCTL_PMC_M);
}

void GPIOPinTypeUART(GpioRegs *port, uint8_t ui8Pins) {
  port->AFSEL |= ui8Pins;
  setPads2mAPushPull(port, ui8Pins);
}

void GPIOPinTypeGPIOOutput(GpioRegs *port, uint8_t ui8Pins) {
  port->DIR |= ui8Pins;
  port->AFSEL &= ~ui8Pins;
  setPads2mAPushPull(port, ui8Pins);
}

void GPIOPinWrite(GpioRegs *port, uint8_t ui8Pins, uint8_t ui8Val) {
  port->DATA[ui8Pins] = ui8Val;
}

}  // extern "C"
