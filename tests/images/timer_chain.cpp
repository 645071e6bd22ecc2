// A daisy chain of timers waiting on their triggers, at the 16 MHz internal
// oscillator, with the CCP pins of port D (function 3) as PWM outputs:
//   Timer 0A, PWM on T0CCP0 (PD0): period 1600 clocks, starts when enabled;
//     its time-outs trigger Timer 0B (16-bit mode: A triggers B).
//   Timer 0B, one-shot of 1000 clocks, waiting on trigger: runs once, from
//     Timer 0A's first time-out; its interrupt counts in oneShotTimeOuts. Its
//     time-out triggers the next module's Timer A.
//   Timer 1A, PWM on T1CCP0 (PD2), waiting on trigger: period 1600, high for
//     1200, starting at Timer 0B's time-out; its falling edges raise the PWM
//     edge interrupt (TnPWMIE, TnEVENT falling), counted in pwmFalls.
#include "common/image.h"

volatile uint32_t oneShotTimeOuts;
volatile uint32_t pwmFalls;

namespace {

constexpr uint32_t CCP_FUNCTION = 3;
constexpr uint8_t CCP_PINS = GPIO_PIN_0 | GPIO_PIN_2;
constexpr uint32_t PWM_PERIOD = 1600, PWM_LOW = 400;
constexpr uint32_t ONE_SHOT = 1000;
constexpr uint32_t TIMER_TnMR_TnAMS = 1u << 3;    // PWM
constexpr uint32_t TIMER_TnMR_TnWOT = 1u << 6;    // wait on trigger
constexpr uint32_t TIMER_TnMR_TnPWMIE = 1u << 9;  // PWM edge interrupt
constexpr uint32_t TIMER_CTL_TAEVENT_S = 2;
constexpr uint32_t TIMER_EVENT_FALLING = 0x1;
constexpr uint32_t TIMER_INT_CAE = 1u << 2;  // Timer A capture event

}  // namespace

void TIMER0B_Handler(void) {
  TIMER0->ICR = TIMER_INT_TBTO;
  ++oneShotTimeOuts;
}

void TIMER1A_Handler(void) {
  TIMER1->ICR = TIMER_INT_CAE;
  ++pwmFalls;
}

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_D);
  enableClock(SYSCTL_MODULE_TIMER, 0x3);
  GPIO_PORTD->AFSEL |= CCP_PINS;
  uint32_t pctl = GPIO_PORTD->PCTL;
  for (uint32_t pin = 0; pin < 3; pin += 2) pctl = withField(pctl, GPIO_PCTL_PMC_M << (4 * pin), 4 * pin, CCP_FUNCTION);
  GPIO_PORTD->PCTL = pctl;
  GPIO_PORTD->DEN |= CCP_PINS;

  TIMER1->CFG = TIMER_CFG_16_BIT;
  TIMER1->TAMR = TIMER_TnMR_PERIODIC | TIMER_TnMR_TnAMS | TIMER_TnMR_TnWOT | TIMER_TnMR_TnPWMIE;
  TIMER1->TAILR = PWM_PERIOD - 1;
  TIMER1->TAMATCHR = PWM_LOW - 1;
  TIMER1->IMR = TIMER_INT_CAE;
  TIMER1->CTL = TIMER_EVENT_FALLING << TIMER_CTL_TAEVENT_S | TIMER_CTL_TAEN;

  TIMER0->CFG = TIMER_CFG_16_BIT;
  TIMER0->TBMR = TIMER_TnMR_ONE_SHOT | TIMER_TnMR_TnWOT;
  TIMER0->TBILR = ONE_SHOT - 1;
  TIMER0->IMR = TIMER_INT_TBTO;
  TIMER0->TAMR = TIMER_TnMR_PERIODIC | TIMER_TnMR_TnAMS;
  TIMER0->TAILR = PWM_PERIOD - 1;
  TIMER0->TAMATCHR = PWM_LOW - 1;
  enableInterrupt(IRQ_TIMER0B);
  enableInterrupt(IRQ_TIMER1A);
  enableInterrupts();
  TIMER0->CTL = TIMER_CTL_TBEN;  // waiting
  TIMER0->CTL = TIMER_CTL_TBEN | TIMER_CTL_TAEN;
  for (;;) __asm volatile("wfi" ::: "memory");
}
