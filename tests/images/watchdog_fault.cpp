// A firmware that faults with Watchdog 0 armed to reset (1 ms at the 16 MHz
// internal oscillator) parks in its hard fault handler; the watchdog's
// second time-out resets the chip, and the next boot, seeing WDT0 in RESC,
// raises PN0 and sleeps.
#include "common/image.h"
#include "common/watchdog.h"

int main(void) {
  if (*SYSCTL_RESC & SYSCTL_RESC_WDT0) {
    enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_N);
    GPIO_PORTN->DIR = GPIO_PIN_0;
    GPIO_PORTN->DEN = GPIO_PIN_0;
    GPIO_PORTN->DATA[GPIO_PIN_0] = GPIO_PIN_0;
    for (;;) __asm volatile("wfi" ::: "memory");
  }
  enableClock(SYSCTL_MODULE_WD, 1u << 0);
  WATCHDOG0->LOAD = 16000;
  WATCHDOG0->CTL = WDT_CTL_RESEN;
  __asm volatile("udf #0");  // the firmware's bug: a hard fault
  for (;;) {
  }
}
