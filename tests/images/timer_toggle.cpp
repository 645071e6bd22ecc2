// Timers as firmware uses them, at the 16 MHz internal oscillator, in three
// phases one after the other:
//   1. Timer 0A, 32-bit periodic counting down, 16000 clocks: its time-out
//      interrupt toggles PN0, ten times (edges 1 ms apart).
//   2. Timer 1B, 16-bit periodic counting down with the prescaler at 25
//      clocks a count, interval 400 counts (10000 clocks): its match interrupt
//      at the count 199 raises PN1, its time-out lowers it, ten times.
//   3. Timer 2A, 16-bit one-shot, 80 counts of 100 clocks: main polls the
//      counter in TAV until it falls below half (then raises PN2), then polls
//      RIS for the time-out (then lowers PN2).
// Then the core sleeps.
#include "common/image.h"

volatile uint32_t timeouts0;
volatile uint32_t periods1;

namespace {

constexpr uint32_t PHASE_1_PERIOD = 16000;
constexpr uint32_t PHASE_2_PRESCALE = 25, PHASE_2_COUNTS = 400, PHASE_2_MATCH = 199;
constexpr uint32_t PHASE_3_PRESCALE = 100, PHASE_3_COUNTS = 80;
constexpr uint32_t TIMER_COUNT_M = 0xFFFF;  // TnV's counter; the prescaler is above it
constexpr uint32_t TOGGLES = 10;

void waitForInterrupt() { __asm volatile("wfi" ::: "memory"); }

}  // namespace

void TIMER0A_Handler(void) {
  TIMER0->ICR = TIMER_INT_TATO;
  GPIO_PORTN->DATA[GPIO_PIN_0] ^= GPIO_PIN_0;
  ++timeouts0;
}

void TIMER1B_Handler(void) {
  const uint32_t status = TIMER1->MIS;
  TIMER1->ICR = status;
  if (status & TIMER_INT_TBM) GPIO_PORTN->DATA[GPIO_PIN_1] = GPIO_PIN_1;
  if (status & TIMER_INT_TBTO) {
    GPIO_PORTN->DATA[GPIO_PIN_1] = 0;
    ++periods1;
  }
}

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_N);
  enableClock(SYSCTL_MODULE_TIMER, 0x7);
  GPIO_PORTN->DIR = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2;
  GPIO_PORTN->DEN = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2;
  enableInterrupt(IRQ_TIMER0A);
  enableInterrupt(IRQ_TIMER1B);
  enableInterrupts();

  TIMER0->CFG = TIMER_CFG_32_BIT;
  TIMER0->TAMR = TIMER_TnMR_PERIODIC;
  TIMER0->TAILR = PHASE_1_PERIOD - 1;
  TIMER0->IMR = TIMER_INT_TATO;
  TIMER0->CTL = TIMER_CTL_TAEN;
  while (timeouts0 < TOGGLES) waitForInterrupt();
  TIMER0->CTL = 0;

  TIMER1->CFG = TIMER_CFG_16_BIT;
  TIMER1->TBMR = TIMER_TnMR_PERIODIC | TIMER_TnMR_TnMIE;
  TIMER1->TBILR = PHASE_2_COUNTS - 1;
  TIMER1->TBPR = PHASE_2_PRESCALE - 1;
  TIMER1->TBMATCHR = PHASE_2_MATCH;
  TIMER1->IMR = TIMER_INT_TBM | TIMER_INT_TBTO;
  TIMER1->CTL = TIMER_CTL_TBEN;
  while (periods1 < TOGGLES) waitForInterrupt();
  TIMER1->CTL = 0;

  TIMER2->CFG = TIMER_CFG_16_BIT;
  TIMER2->TAMR = TIMER_TnMR_ONE_SHOT;
  TIMER2->TAILR = PHASE_3_COUNTS - 1;
  TIMER2->TAPR = PHASE_3_PRESCALE - 1;
  TIMER2->CTL = TIMER_CTL_TAEN;
  // A loop that stores nothing, reads a register time changes and sees the
  // same counter for 100 clocks at a time: it must run pass by pass, never
  // be skipped as idle.
  while ((TIMER2->TAV & TIMER_COUNT_M) >= PHASE_3_COUNTS / 2) {
  }
  GPIO_PORTN->DATA[GPIO_PIN_2] = GPIO_PIN_2;
  while (!(TIMER2->RIS & TIMER_INT_TATO)) {
  }
  GPIO_PORTN->DATA[GPIO_PIN_2] = 0;
  TIMER2->ICR = TIMER_INT_TATO;

  for (;;) waitForInterrupt();
}
