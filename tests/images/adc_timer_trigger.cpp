// Sampling at an exact rate: Timer 0A, 32-bit periodic at the 16 MHz
// internal oscillator, fires ADC0's timer trigger every 1600 clocks
// (10 ksps); sequencer 3 converts AIN0 (PE3) and interrupts. The handler
// stores each result in samples[] and toggles PN1; after SAMPLES results it
// stops the timer.
#include "common/adc.h"
#include "common/image.h"

constexpr uint32_t SAMPLES = 32;
volatile uint32_t samples[SAMPLES];
volatile uint32_t sampleCount;

namespace {

constexpr uint32_t PERIOD = 1600;  // clocks of 16 MHz: 100 us

}  // namespace

void ADC0SS3_Handler(void) {
  ADC0->ISC = 1u << ADC_SS3;
  samples[sampleCount] = ADC0->SS[ADC_SS3].SSFIFO;
  GPIO_PORTN->DATA[GPIO_PIN_1] ^= GPIO_PIN_1;
  if (++sampleCount == SAMPLES) TIMER0->CTL = 0;
}

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, (1u << GPIO_INDEX_E) | (1u << GPIO_INDEX_N));
  enableClock(SYSCTL_MODULE_TIMER, 1u << 0);
  enableClock(SYSCTL_MODULE_ADC, 1u << 0);
  GPIO_PORTN->DIR = GPIO_PIN_1;
  GPIO_PORTN->DEN = GPIO_PIN_1;
  GPIO_PORTE->AFSEL |= GPIO_PIN_3;
  GPIO_PORTE->DEN &= ~GPIO_PIN_3;
  GPIO_PORTE->AMSEL |= GPIO_PIN_3;

  ADC0->CC = ADC_CC_CS_PIOSC;
  ADC0->ACTSS = 0;
  ADC0->EMUX = ADC_EM_TIMER << (4 * ADC_SS3);
  ADC0->SS[ADC_SS3].SSMUX = ADC_AIN0;
  ADC0->SS[ADC_SS3].SSCTL = ADC_SSCTL_IE | ADC_SSCTL_END;
  ADC0->IM = 1u << ADC_SS3;
  ADC0->ACTSS = 1u << ADC_SS3;
  enableInterrupt(IRQ_ADC0SS3);
  enableInterrupts();

  TIMER0->CFG = TIMER_CFG_32_BIT;
  TIMER0->TAMR = TIMER_TnMR_PERIODIC;
  TIMER0->TAILR = PERIOD - 1;
  *TIMER0_ADCEV = TIMER_ADCEV_TATOADCEN;
  TIMER0->CTL = TIMER_CTL_TAEN | TIMER_CTL_TAOTE;
  for (;;) __asm volatile("wfi" ::: "memory");
}
