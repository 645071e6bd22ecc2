// Port F through both of its apertures:
//   1. GPIOHBCTL puts port F on the AHB; PF0 is pulsed twice there.
//   2. A store to the APB aperture is now refused: a bus fault (imprecise,
//      escalated to the hard fault, whose handler counts it and returns).
//   3. Back on the APB, PF1 is raised there.
// Then the core sleeps.
#include "common/image.h"

volatile uint32_t busFaults;

namespace {

GpioRegs *const GPIO_PORTF_AHB = reinterpret_cast<GpioRegs *>(GPIO_PORTF_AHB_BASE);

}  // namespace

void HardFault_Handler(void) { ++busFaults; }

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_F);
  *SYSCTL_GPIOHBCTL |= 1u << GPIO_INDEX_F;
  GPIO_PORTF_AHB->DIR = GPIO_PIN_0 | GPIO_PIN_1;
  GPIO_PORTF_AHB->DEN = GPIO_PIN_0 | GPIO_PIN_1;
  for (int i = 0; i < 2; ++i) {
    GPIO_PORTF_AHB->DATA[GPIO_PIN_0] = GPIO_PIN_0;
    GPIO_PORTF_AHB->DATA[GPIO_PIN_0] = 0;
  }
  GPIO_PORTF->DATA[GPIO_PIN_1] = GPIO_PIN_1;  // the wrong aperture
  __asm volatile("dsb" ::: "memory");
  *SYSCTL_GPIOHBCTL &= ~(1u << GPIO_INDEX_F);
  GPIO_PORTF->DATA[GPIO_PIN_1] = GPIO_PIN_1;
  for (;;) __asm volatile("wfi" ::: "memory");
}
