// Counts presses of the LaunchPad's user switch SW1 on PJ0 (pressed pulls it
// low; the pin's pull-up holds it high otherwise) through the GPIO port J
// interrupt on falling edges, and toggles the LED on PN0 at each press.
#include "common/image.h"

volatile uint32_t presses;

namespace {

constexpr uint8_t SW1 = GPIO_PIN_0;  // PJ0
constexpr uint8_t LED = GPIO_PIN_0;  // PN0

}  // namespace

void GPIOJ_Handler(void) {
  GPIO_PORTJ->ICR = SW1;
  GPIO_PORTN->DATA[LED] ^= LED;
  ++presses;
}

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_J | 1u << GPIO_INDEX_N);
  GPIO_PORTN->DIR = LED;
  GPIO_PORTN->DEN = LED;
  GPIO_PORTJ->PUR = SW1;
  GPIO_PORTJ->DEN = SW1;
  GPIO_PORTJ->IS = 0;   // edges
  GPIO_PORTJ->IBE = 0;  // one edge, by IEV:
  GPIO_PORTJ->IEV = 0;  // falling
  GPIO_PORTJ->ICR = SW1;
  GPIO_PORTJ->IM = SW1;
  enableInterrupt(IRQ_GPIOJ);
  enableInterrupts();
  for (;;) __asm volatile("wfi" ::: "memory");
}
