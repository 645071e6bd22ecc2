// ADC0's digital comparators as a thermostat with hysteresis, at the 16 MHz
// internal oscillator: Timer 0A's time-out every 100 us triggers sequencer 1,
// whose two steps both convert AIN0 (PE3) and go, not to the FIFO, to
// comparator 0 (high band, at or above 2.0 V) and comparator 1 (low band,
// below 1.0 V), each in hysteresis-once mode. Their interrupts reach
// sequencer 1's line (IM.DCONSS1): PN0 goes high at the high band's event
// and low at the low band's; the events are counted in highEvents and
// lowEvents, and a result reaching the FIFO in fifoResults.
#include "common/adc.h"
#include "common/image.h"

volatile uint32_t highEvents;
volatile uint32_t lowEvents;
volatile uint32_t fifoResults;

namespace {

constexpr uint32_t PERIOD = 1600;      // clocks of 16 MHz: 100 us
constexpr uint32_t CODE_1V = 1241;     // 1.0 V of 3.3 V in 4096 codes
constexpr uint32_t CODE_2V = 2482;     // 2.0 V
constexpr uint32_t HIGH = 0, LOW = 1;  // the comparators
constexpr uint32_t ADC_SSFSTAT_EMPTY = 1u << 8;

}  // namespace

void ADC0SS1_Handler(void) {
  const uint32_t events = ADC0->DCISC;
  ADC0->DCISC = events;
  if (events & (1u << HIGH)) {
    ++highEvents;
    GPIO_PORTN->DATA[GPIO_PIN_0] = GPIO_PIN_0;
  }
  if (events & (1u << LOW)) {
    ++lowEvents;
    GPIO_PORTN->DATA[GPIO_PIN_0] = 0;
  }
  if (!(ADC0->SS[ADC_SS1].SSFSTAT & ADC_SSFSTAT_EMPTY)) ++fifoResults;
}

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, (1u << GPIO_INDEX_E) | (1u << GPIO_INDEX_N));
  enableClock(SYSCTL_MODULE_TIMER, 1u << 0);
  enableClock(SYSCTL_MODULE_ADC, 1u << 0);
  GPIO_PORTN->DIR = GPIO_PIN_0;
  GPIO_PORTN->DEN = GPIO_PIN_0;
  GPIO_PORTE->AFSEL |= GPIO_PIN_3;
  GPIO_PORTE->DEN &= ~GPIO_PIN_3;
  GPIO_PORTE->AMSEL |= GPIO_PIN_3;

  ADC0->CC = ADC_CC_CS_PIOSC;
  ADC0->ACTSS = 0;
  ADC0->EMUX = ADC_EM_TIMER << (4 * ADC_SS1);
  ADC0->SS[ADC_SS1].SSMUX = ADC_AIN0 | ADC_AIN0 << 4;
  ADC0->SS[ADC_SS1].SSCTL = ADC_SSCTL_END << 4;
  ADC0->SS[ADC_SS1].SSOP = 1u | 1u << 4;
  ADC0->SS[ADC_SS1].SSDC = HIGH | LOW << 4;
  ADC0->DCCMP[HIGH] = CODE_2V << ADC_DCCMP_COMP1_S | CODE_1V;
  ADC0->DCCMP[LOW] = CODE_2V << ADC_DCCMP_COMP1_S | CODE_1V;
  ADC0->DCCTL[HIGH] = ADC_DCCTL_CIE | ADC_BAND_HIGH << ADC_DCCTL_CIC_S | ADC_DCCTL_CIM_HONCE;
  ADC0->DCCTL[LOW] = ADC_DCCTL_CIE | ADC_BAND_LOW << ADC_DCCTL_CIC_S | ADC_DCCTL_CIM_HONCE;
  ADC0->DCRIC = (1u << HIGH) | (1u << LOW);
  ADC0->IM = 1u << (ADC_IM_DCONSS_S + ADC_SS1);
  ADC0->ACTSS = 1u << ADC_SS1;
  enableInterrupt(IRQ_ADC0SS1);
  enableInterrupts();

  TIMER0->CFG = TIMER_CFG_32_BIT;
  TIMER0->TAMR = TIMER_TnMR_PERIODIC;
  TIMER0->TAILR = PERIOD - 1;
  *TIMER0_ADCEV = TIMER_ADCEV_TATOADCEN;
  TIMER0->CTL = TIMER_CTL_TAOTE | TIMER_CTL_TAEN;
  for (;;) __asm volatile("wfi" ::: "memory");
}
