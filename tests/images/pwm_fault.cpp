// PWM0 at the 16 MHz internal oscillator, the PWM clock divided by 2
// (8 MHz, 125 ns a count), with the outputs guarded by the fault inputs:
//   generator 0 counting down, LOAD 399 (400 counts a period): pwmA high
//     from the load to CMPA 390 on M0PWM0 (PF0), pwmB high from the load to
//     CMPB 200, inverted, on M0PWM1 (PF1). Its fault is M0FAULT0 (PF4,
//     pulled up, active low), not latched: during it PF0 is driven high
//     (FAULTVAL 1) and PF1 to 0 before the inverter, so high too. Each
//     fault is counted once: the fault interrupt masks itself and the zero
//     interrupt unmasks it once the fault has cleared.
//   generator 1 counting down, LOAD 199: pwmA high from the load to CMPA 10
//     on M0PWM2 (PF2). Its fault is M0FAULT1 (PK6, pulled down, active
//     high), latched: PF2 is driven low (FAULTVAL 0) from the fault on, as
//     nothing clears it.
#include "common/image.h"

volatile uint32_t zeros;
volatile uint32_t faults[2];  // fault interrupts of generators 0 and 1

namespace {

struct PwmGeneratorRegs {
  volatile uint32_t CTL, INTEN, RIS, ISC, LOAD, COUNT, CMPA, CMPB, GENA, GENB, DBCTL, DBRISE, DBFALL;
  volatile uint32_t FLTSRC0, FLTSRC1, MINFLTPER;
};
struct PwmFaultRegs {
  volatile uint32_t FLTSEN, FLTSTAT0, FLTSTAT1;
  uint32_t reserved[(0x80 - 0x0C) / 4];
};
struct PwmRegs {
  volatile uint32_t CTL, SYNC, ENABLE, INVERT, FAULT, INTEN, RIS, ISC, STATUS, FAULTVAL;  // 0x000-0x024
  uint32_t reserved0[(0x040 - 0x028) / 4];
  PwmGeneratorRegs GEN[4];  // 0x040, 0x080, 0x0C0, 0x100
  uint32_t reserved1[(0x800 - 0x140) / 4];
  PwmFaultRegs FLT[4];      // 0x800, 0x880, 0x900, 0x980
  uint32_t reserved2[(0xFC8 - 0xA00) / 4];
  volatile uint32_t CC;     // 0xFC8 clock configuration
};
static_assert(offsetof(PwmRegs, GEN[1].FLTSRC0) == 0x0B4);
static_assert(offsetof(PwmRegs, FLT[1].FLTSTAT0) == 0x884);
static_assert(offsetof(PwmRegs, CC) == 0xFC8);
PwmRegs *const PWM0 = reinterpret_cast<PwmRegs *>(0x40028000);

constexpr uint32_t SYSCTL_MODULE_PWM = 16;  // RCGCPWM
constexpr uint32_t PWM_CC_USEPWM = 1u << 8;  // divide by 2^(PWMDIV + 1); PWMDIV 0: by 2
constexpr uint32_t PWM_CTL_ENABLE = 1u << 0, PWM_CTL_FLTSRC = 1u << 16, PWM_CTL_LATCH = 1u << 18;
constexpr uint32_t PWM_INT_CNTZERO = 1u << 0;
constexpr uint32_t PWM_INTEN_INTPWM0 = 1u << 0;
constexpr uint32_t PWM_INT_FAULT0 = 1u << 16, PWM_INT_FAULT1 = 1u << 17;  // INTEN, RIS, ISC
constexpr uint32_t PWM_STATUS_FAULT0 = 1u << 0;
constexpr uint32_t PWM_FAULT0 = 1u << 0, PWM_FAULT1 = 1u << 1;  // FLTSEN, FLTSRC0: the inputs
// GENA/GENB actions: 2 low, 3 high, in the event's field.
constexpr uint32_t ACT_LOW = 2, ACT_HIGH = 3;
constexpr uint32_t ACTLOAD_S = 2, ACTCMPAD_S = 6, ACTCMPBD_S = 10;
constexpr uint32_t PWM_OUT0 = 1u << 0, PWM_OUT1 = 1u << 1, PWM_OUT2 = 1u << 2;
constexpr uint32_t PWM_FUNCTION = 6;
constexpr uint8_t PWM_PINS = GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2;  // PF0-PF2
constexpr uint8_t FAULT0_PIN = GPIO_PIN_4;                           // PF4
constexpr uint8_t FAULT1_PIN = GPIO_PIN_6;                           // PK6

void routePins(GpioRegs *port, uint8_t pins) {
  port->AFSEL |= pins;
  uint32_t pctl = port->PCTL;
  for (uint32_t pin = 0; pin < 8; ++pin)
    if (pins & (1u << pin)) pctl = withField(pctl, GPIO_PCTL_PMC_M << (4 * pin), 4 * pin, PWM_FUNCTION);
  port->PCTL = pctl;
  port->DEN |= pins;
}

}  // namespace

void PWM0_FAULT_Handler(void) {
  const uint32_t isc = PWM0->ISC;
  if (isc & PWM_INT_FAULT0) ++faults[0];
  if (isc & PWM_INT_FAULT1) ++faults[1];
  PWM0->INTEN &= ~(isc & (PWM_INT_FAULT0 | PWM_INT_FAULT1));
}

void PWM0_0_Handler(void) {
  PWM0->GEN[0].ISC = PWM_INT_CNTZERO;
  ++zeros;
  if (!(PWM0->STATUS & PWM_STATUS_FAULT0)) PWM0->INTEN |= PWM_INT_FAULT0;
}

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, (1u << GPIO_INDEX_F) | (1u << GPIO_INDEX_K));
  enableClock(SYSCTL_MODULE_PWM, 1u << 0);
  routePins(GPIO_PORTF, PWM_PINS | FAULT0_PIN);
  GPIO_PORTF->PUR |= FAULT0_PIN;
  routePins(GPIO_PORTK, FAULT1_PIN);
  GPIO_PORTK->PDR |= FAULT1_PIN;

  PWM0->CC = PWM_CC_USEPWM;
  PWM0->GEN[0].LOAD = 399;
  PWM0->GEN[0].CMPA = 390;
  PWM0->GEN[0].CMPB = 200;
  PWM0->GEN[0].GENA = (ACT_HIGH << ACTLOAD_S) | (ACT_LOW << ACTCMPAD_S);
  PWM0->GEN[0].GENB = (ACT_HIGH << ACTLOAD_S) | (ACT_LOW << ACTCMPBD_S);
  PWM0->GEN[0].FLTSRC0 = PWM_FAULT0;
  PWM0->FLT[0].FLTSEN = PWM_FAULT0;
  PWM0->GEN[0].INTEN = PWM_INT_CNTZERO;
  PWM0->GEN[1].LOAD = 199;
  PWM0->GEN[1].CMPA = 10;
  PWM0->GEN[1].GENA = (ACT_HIGH << ACTLOAD_S) | (ACT_LOW << ACTCMPAD_S);
  PWM0->GEN[1].FLTSRC0 = PWM_FAULT1;
  PWM0->FLT[1].FLTSEN = PWM_FAULT0;  // the inputs' senses, as generator 0 has them
  PWM0->FAULTVAL = PWM_OUT0;
  PWM0->FAULT = PWM_OUT0 | PWM_OUT1 | PWM_OUT2;
  PWM0->INVERT = PWM_OUT1;
  PWM0->ENABLE = PWM_OUT0 | PWM_OUT1 | PWM_OUT2;
  PWM0->INTEN = PWM_INTEN_INTPWM0 | PWM_INT_FAULT0 | PWM_INT_FAULT1;
  enableInterrupt(IRQ_PWM0_FAULT);
  enableInterrupt(IRQ_PWM0_0);
  enableInterrupts();
  PWM0->GEN[0].CTL = PWM_CTL_ENABLE | PWM_CTL_FLTSRC;
  PWM0->GEN[1].CTL = PWM_CTL_ENABLE | PWM_CTL_FLTSRC | PWM_CTL_LATCH;
  for (;;) __asm volatile("wfi" ::: "memory");
}
