// ADC0's sequencer 1 on the processor trigger, at the 16 MHz internal
// oscillator: step 0 converts AIN0 (PE3), step 1 the temperature sensor and
// ends the sequence with its interrupt flag. Three rounds: one at once, one
// with 16-times hardware averaging, and one 10 ms later (averaged too).
// PN0 is high from each trigger to the end of the sequence; results[] holds
// each round's AIN0 code and sensor code, and UART0 (115200 baud) prints
// them with the temperature: "A2048 T401" (tenths of a degree).
#include "common/adc.h"
#include "common/image.h"
#include "common/uart0.h"

constexpr uint32_t ROUNDS = 3;
volatile uint32_t results[ROUNDS][2];

namespace {

constexpr uint32_t AVERAGE_16 = 4;           // SAC: 2^4 samples a result
constexpr uint32_t WAIT_CLOCKS = 160000;     // 10 ms at 16 MHz

void waitClocks(uint32_t clocks) {
  TIMER1->CTL = 0;
  TIMER1->CFG = TIMER_CFG_32_BIT;
  TIMER1->TAMR = TIMER_TnMR_ONE_SHOT;
  TIMER1->TAILR = clocks;
  TIMER1->ICR = TIMER_INT_TATO;
  TIMER1->CTL = TIMER_CTL_TAEN;
  while (!(TIMER1->RIS & TIMER_INT_TATO)) {
  }
}

// "A2048 T401\n": the number's digits into `at`, returning the end.
char *decimal(char *at, int32_t value) {
  if (value < 0) *at++ = '-', value = -value;
  char digits[10];
  int n = 0;
  do digits[n++] = static_cast<char>('0' + value % 10), value /= 10;
  while (value);
  while (n) *at++ = digits[--n];
  return at;
}

void sampleRound(uint32_t round) {
  GPIO_PORTN->DATA[GPIO_PIN_0] = GPIO_PIN_0;
  ADC0->PSSI = 1u << ADC_SS1;
  while (!(ADC0->RIS & (1u << ADC_SS1))) {
  }
  GPIO_PORTN->DATA[GPIO_PIN_0] = 0;
  ADC0->ISC = 1u << ADC_SS1;
  results[round][0] = ADC0->SS[ADC_SS1].SSFIFO;
  results[round][1] = ADC0->SS[ADC_SS1].SSFIFO;

  char line[16] = "A";
  char *at = decimal(line + 1, static_cast<int32_t>(results[round][0]));
  *at++ = ' ';
  *at++ = 'T';
  at = decimal(at, adcTenthsOfDegree(results[round][1]));
  *at++ = '\n';
  *at = 0;
  while (!(UART0->FR & UART_FR_TXFE)) {
  }
  queueOnUart0(line);
}

}  // namespace

int main(void) {
  setUpUart0(115200);
  enableClock(SYSCTL_MODULE_GPIO, (1u << GPIO_INDEX_E) | (1u << GPIO_INDEX_N));
  enableClock(SYSCTL_MODULE_TIMER, 1u << 1);
  enableClock(SYSCTL_MODULE_ADC, 1u << 0);
  GPIO_PORTN->DIR = GPIO_PIN_0;
  GPIO_PORTN->DEN = GPIO_PIN_0;
  // PE3 as AIN0: analog, not digital.
  GPIO_PORTE->AFSEL |= GPIO_PIN_3;
  GPIO_PORTE->DEN &= ~GPIO_PIN_3;
  GPIO_PORTE->AMSEL |= GPIO_PIN_3;

  ADC0->CC = ADC_CC_CS_PIOSC;
  ADC0->ACTSS = 0;
  ADC0->SS[ADC_SS1].SSMUX = ADC_AIN0;
  ADC0->SS[ADC_SS1].SSCTL = (ADC_SSCTL_TS | ADC_SSCTL_IE | ADC_SSCTL_END) << 4;
  ADC0->ACTSS = 1u << ADC_SS1;

  sampleRound(0);
  ADC0->SAC = AVERAGE_16;
  sampleRound(1);
  waitClocks(WAIT_CLOCKS);
  sampleRound(2);
  for (;;) __asm volatile("wfi" ::: "memory");
}
