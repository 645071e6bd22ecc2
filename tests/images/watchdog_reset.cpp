// A watchdog fed, then starved, and a system reset request, at the 16 MHz
// internal oscillator, over three boots; a log of the reset cause survives
// them in SRAM, which a reset leaves as it was:
//   boot 1 (power-on): Watchdog 0 with interrupt and reset enabled, a 1 ms
//     period. Its interrupt feeds it (unlock, ICR, lock) five times, toggling PN1, then
//     starves it: raises PN0 and disables its own interrupt. The second
//     time-out resets the chip.
//   boot 2 (watchdog): raises PN2 and requests a system reset (SYSRESETREQ).
//   boot 3 (software): RESC now holds both causes; the core sleeps.
// Each boot appends RESC to bootLog; boot 1 clears RESC after reading it.
#include "common/core_registers.h"
#include "common/image.h"
#include "common/watchdog.h"

namespace {

constexpr uint32_t WATCHDOG_PERIOD = 16000;  // clocks of 16 MHz: 1 ms
constexpr uint32_t FEEDS = 5;
constexpr uint32_t MAX_BOOTS = 4;

// The boot log lies at the top of SRAM, outside .data and .bss, which the
// start-up initialises at every boot.
struct BootLog {
  uint32_t boots;
  uint32_t cause[MAX_BOOTS];
};
BootLog *const bootLog = reinterpret_cast<BootLog *>(0x2003FF00);

void waitForInterrupt() { __asm volatile("wfi" ::: "memory"); }

void setUpPins() {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_N);
  GPIO_PORTN->DIR = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2;
  GPIO_PORTN->DEN = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2;
}

}  // namespace

volatile uint32_t feeds;

void WATCHDOG_Handler(void) {
  if (++feeds <= FEEDS) {
    WATCHDOG0->LOCK = WDT_LOCK_UNLOCK;
    WATCHDOG0->ICR = 1;
    WATCHDOG0->LOCK = 0;
    GPIO_PORTN->DATA[GPIO_PIN_1] ^= GPIO_PIN_1;
    return;
  }
  GPIO_PORTN->DATA[GPIO_PIN_0] = GPIO_PIN_0;
  NVIC_DIS[IRQ_WATCHDOG / 32] = 1u << (IRQ_WATCHDOG % 32);
}

int main(void) {
  const uint32_t cause = *SYSCTL_RESC;
  if (cause & SYSCTL_RESC_POR) bootLog->boots = 0;  // SRAM holds no log at power-up
  if (bootLog->boots < MAX_BOOTS) bootLog->cause[bootLog->boots++] = cause;
  setUpPins();

  if (cause & SYSCTL_RESC_POR) {
    *SYSCTL_RESC = 0;
    enableClock(SYSCTL_MODULE_WD, 1u << 0);
    enableInterrupt(IRQ_WATCHDOG);
    enableInterrupts();
    WATCHDOG0->LOAD = WATCHDOG_PERIOD;
    WATCHDOG0->CTL = WDT_CTL_INTEN | WDT_CTL_RESEN;
    WATCHDOG0->LOCK = 0;  // locked against a runaway write
  } else if (!(cause & SYSCTL_RESC_SW)) {
    GPIO_PORTN->DATA[GPIO_PIN_2] = GPIO_PIN_2;
    SCB->AIRCR = AIRCR_VECTKEY | AIRCR_SYSRESETREQ;
    __asm volatile("dsb" ::: "memory");
  }
  for (;;) waitForInterrupt();
}
