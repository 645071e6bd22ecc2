// Timers with their CCP pins (function 3 of port D), at the 16 MHz internal
// oscillator:
//   Timer 0A, edge count on T0CCP0 (PD0): counts rising edges down from 4
//     to 0; its capture-match interrupt raises PN0.
//   Timer 0B, edge time on T0CCP1 (PD1): a free-running 24-bit count down;
//     each rising edge's count is stored in captures[] by the capture-event
//     interrupt.
//   Timer 1A, PWM on T1CCP0 (PD2): period 1600 clocks, high for 1200.
#include "common/image.h"

constexpr uint32_t CAPTURES = 4;
volatile uint32_t captures[CAPTURES];
volatile uint32_t captureCount;

namespace {

constexpr uint32_t CCP_FUNCTION = 3;
constexpr uint8_t CCP_PINS = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2;
constexpr uint32_t EDGES_TO_COUNT = 4;
constexpr uint32_t PWM_PERIOD = 1600, PWM_LOW = 400;
constexpr uint32_t TIMER_TnMR_CAPTURE = 0x3;
constexpr uint32_t TIMER_TnMR_TnCMR = 1u << 2;   // edge time
constexpr uint32_t TIMER_TnMR_TnAMS = 1u << 3;   // PWM
constexpr uint32_t TIMER_INT_CAM = 1u << 1;      // Timer A capture match
constexpr uint32_t TIMER_INT_CBE = 1u << 10;     // Timer B capture event
constexpr uint32_t PRESCALER_M = 0xFF;

}  // namespace

void TIMER0A_Handler(void) {
  TIMER0->ICR = TIMER_INT_CAM;
  GPIO_PORTN->DATA[GPIO_PIN_0] = GPIO_PIN_0;
}

void TIMER0B_Handler(void) {
  TIMER0->ICR = TIMER_INT_CBE;
  if (captureCount < CAPTURES) captures[captureCount++] = TIMER0->TBR;
}

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, (1u << GPIO_INDEX_D) | (1u << GPIO_INDEX_N));
  enableClock(SYSCTL_MODULE_TIMER, 0x3);
  GPIO_PORTN->DIR = GPIO_PIN_0;
  GPIO_PORTN->DEN = GPIO_PIN_0;
  GPIO_PORTD->AFSEL |= CCP_PINS;
  uint32_t pctl = GPIO_PORTD->PCTL;
  for (uint32_t pin = 0; pin < 3; ++pin) pctl = withField(pctl, GPIO_PCTL_PMC_M << (4 * pin), 4 * pin, CCP_FUNCTION);
  GPIO_PORTD->PCTL = pctl;
  GPIO_PORTD->DEN |= CCP_PINS;

  TIMER0->CFG = TIMER_CFG_16_BIT;
  TIMER0->TAMR = TIMER_TnMR_CAPTURE;
  TIMER0->TAILR = EDGES_TO_COUNT;
  TIMER0->TAMATCHR = 0;
  TIMER0->TBMR = TIMER_TnMR_CAPTURE | TIMER_TnMR_TnCMR;
  TIMER0->TBILR = 0xFFFF;
  TIMER0->TBPR = PRESCALER_M;
  TIMER0->IMR = TIMER_INT_CAM | TIMER_INT_CBE;
  enableInterrupt(IRQ_TIMER0A);
  enableInterrupt(IRQ_TIMER0B);
  enableInterrupts();
  TIMER0->CTL = TIMER_CTL_TAEN | TIMER_CTL_TBEN;  // rising edges (TnEVENT 0)

  TIMER1->CFG = TIMER_CFG_16_BIT;
  TIMER1->TAMR = TIMER_TnMR_PERIODIC | TIMER_TnMR_TnAMS;
  TIMER1->TAILR = PWM_PERIOD - 1;
  TIMER1->TAMATCHR = PWM_LOW - 1;
  TIMER1->CTL = TIMER_CTL_TAEN;
  for (;;) __asm volatile("wfi" ::: "memory");
}
