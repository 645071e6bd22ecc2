// PWM0 at the 16 MHz internal oscillator, the PWM clock divided by 2
// (8 MHz, 125 ns a count):
//   generator 0 counting down, LOAD 399 (400 counts a period), pwmA high at
//     the load and low at CMPA 100 counting down; the dead-band generator
//     makes M0PWM0 (PF0) pwmA with rising edges 10 counts late and M0PWM1
//     (PF1) its complement with rising edges 20 counts late. Its zero
//     interrupt counts periods in zeros.
//   generator 1 counting up and down, LOAD 200: pwmA high from CMPA 50 up to
//     CMPA 50 down, centred, on M0PWM2 (PF2); pwmB high at zero and low at
//     the load, inverted by INVERT on M0PWM3 (PF3).
#include "common/image.h"

volatile uint32_t zeros;

namespace {

struct PwmGeneratorRegs {
  volatile uint32_t CTL, INTEN, RIS, ISC, LOAD, COUNT, CMPA, CMPB, GENA, GENB, DBCTL, DBRISE, DBFALL;
  uint32_t reserved[3];
};
struct PwmRegs {
  volatile uint32_t CTL, SYNC, ENABLE, INVERT, FAULT, INTEN, RIS, ISC;  // 0x000-0x01C
  uint32_t reserved0[(0x040 - 0x020) / 4];
  PwmGeneratorRegs GEN[4];  // 0x040, 0x080, 0x0C0, 0x100
  uint32_t reserved1[(0xFC8 - 0x140) / 4];
  volatile uint32_t CC;     // 0xFC8 clock configuration
};
static_assert(offsetof(PwmRegs, GEN) == 0x040);
static_assert(offsetof(PwmRegs, CC) == 0xFC8);
PwmRegs *const PWM0 = reinterpret_cast<PwmRegs *>(0x40028000);

constexpr uint32_t SYSCTL_MODULE_PWM = 16;  // RCGCPWM
constexpr uint32_t PWM_CC_USEPWM = 1u << 8;  // divide by 2^(PWMDIV + 1); PWMDIV 0: by 2
constexpr uint32_t PWM_CTL_ENABLE = 1u << 0, PWM_CTL_MODE = 1u << 1;
constexpr uint32_t PWM_INT_CNTZERO = 1u << 0;
// GENA/GENB actions: 2 low, 3 high, in the event's field.
constexpr uint32_t ACT_LOW = 2, ACT_HIGH = 3;
constexpr uint32_t ACTZERO_S = 0, ACTLOAD_S = 2, ACTCMPAU_S = 4, ACTCMPAD_S = 6;
constexpr uint32_t PWM_FUNCTION = 6;
constexpr uint8_t PWM_PINS = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_3;
constexpr uint32_t PERIODS = 10;

}  // namespace

void PWM0_0_Handler(void) {
  PWM0->GEN[0].ISC = PWM_INT_CNTZERO;
  if (++zeros == PERIODS) PWM0->GEN[0].INTEN = 0;
}

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_F);
  enableClock(SYSCTL_MODULE_PWM, 1u << 0);
  GPIO_PORTF->AFSEL |= PWM_PINS;
  uint32_t pctl = GPIO_PORTF->PCTL;
  for (uint32_t pin = 0; pin < 4; ++pin) pctl = withField(pctl, GPIO_PCTL_PMC_M << (4 * pin), 4 * pin, PWM_FUNCTION);
  GPIO_PORTF->PCTL = pctl;
  GPIO_PORTF->DEN |= PWM_PINS;

  PWM0->CC = PWM_CC_USEPWM;
  PWM0->GEN[0].LOAD = 399;
  PWM0->GEN[0].CMPA = 100;
  PWM0->GEN[0].GENA = (ACT_HIGH << ACTLOAD_S) | (ACT_LOW << ACTCMPAD_S);
  PWM0->GEN[0].DBRISE = 10;
  PWM0->GEN[0].DBFALL = 20;
  PWM0->GEN[0].DBCTL = 1;
  PWM0->GEN[0].INTEN = PWM_INT_CNTZERO;
  PWM0->INTEN = 1u << 0;
  PWM0->GEN[1].LOAD = 200;
  PWM0->GEN[1].CMPA = 50;
  PWM0->GEN[1].GENA = (ACT_HIGH << ACTCMPAU_S) | (ACT_LOW << ACTCMPAD_S);
  PWM0->GEN[1].GENB = (ACT_HIGH << ACTZERO_S) | (ACT_LOW << ACTLOAD_S);
  PWM0->INVERT = 1u << 3;
  PWM0->ENABLE = 0xF;
  enableInterrupt(IRQ_PWM0_0);
  enableInterrupts();
  PWM0->GEN[0].CTL = PWM_CTL_ENABLE;
  PWM0->GEN[1].CTL = PWM_CTL_ENABLE | PWM_CTL_MODE;
  for (;;) __asm volatile("wfi" ::: "memory");
}
