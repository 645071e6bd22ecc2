// Exception handlers of the test images, by the names of the TM4C1294NCPDT's
// vector table (datasheet, "Interrupts" table: interrupt number n is
// exception 16 + n). Every handler is weak and defaults to Default_Handler,
// which parks the core on a branch to itself (the board stops there and says
// which exception it was): an image defines the handlers it uses, e.g.
//   void TIMER0A_Handler(void) { ... }
// after including this header, which gives the definition C linkage.
#pragma once

#include <stdint.h>

// The core's exceptions: name, exception number.
#define TEST_IMAGE_CORE_EXCEPTIONS(X) \
  X(NMI, 2)                           \
  X(HardFault, 3)                     \
  X(MemManage, 4)                     \
  X(BusFault, 5)                      \
  X(UsageFault, 6)                    \
  X(SVC, 11)                          \
  X(DebugMon, 12)                     \
  X(PendSV, 14)                       \
  X(SysTick, 15)

// Device interrupts: name, interrupt number. Numbers the part leaves
// reserved are not listed; their slots hold Default_Handler.
#define TEST_IMAGE_INTERRUPTS(X)                                                                \
  X(GPIOA, 0) X(GPIOB, 1) X(GPIOC, 2) X(GPIOD, 3) X(GPIOE, 4) X(UART0, 5) X(UART1, 6)           \
  X(SSI0, 7) X(I2C0, 8) X(PWM0_FAULT, 9) X(PWM0_0, 10) X(PWM0_1, 11) X(PWM0_2, 12) X(QEI0, 13)  \
  X(ADC0SS0, 14) X(ADC0SS1, 15) X(ADC0SS2, 16) X(ADC0SS3, 17) X(WATCHDOG, 18)                 \
  X(TIMER0A, 19) X(TIMER0B, 20) X(TIMER1A, 21) X(TIMER1B, 22) X(TIMER2A, 23) X(TIMER2B, 24)    \
  X(COMP0, 25) X(COMP1, 26) X(COMP2, 27) X(SYSCTL, 28) X(FLASH, 29) X(GPIOF, 30) X(GPIOG, 31)  \
  X(GPIOH, 32) X(UART2, 33) X(SSI1, 34) X(TIMER3A, 35) X(TIMER3B, 36) X(I2C1, 37) X(CAN0, 38)  \
  X(CAN1, 39) X(EMAC0, 40) X(HIBERNATE, 41) X(USB0, 42) X(PWM0_3, 43) X(UDMA, 44)              \
  X(UDMAERR, 45) X(ADC1SS0, 46) X(ADC1SS1, 47) X(ADC1SS2, 48) X(ADC1SS3, 49) X(EPI0, 50)       \
  X(GPIOJ, 51) X(GPIOK, 52) X(GPIOL, 53) X(SSI2, 54) X(SSI3, 55) X(UART3, 56) X(UART4, 57)     \
  X(UART5, 58) X(UART6, 59) X(UART7, 60) X(I2C2, 61) X(I2C3, 62) X(TIMER4A, 63)                \
  X(TIMER4B, 64) X(TIMER5A, 65) X(TIMER5B, 66) X(SYSEXC, 67) X(I2C4, 70) X(I2C5, 71)           \
  X(GPIOM, 72) X(GPION, 73) X(TAMPER, 75) X(GPIOP0, 76) X(GPIOP1, 77) X(GPIOP2, 78)            \
  X(GPIOP3, 79) X(GPIOP4, 80) X(GPIOP5, 81) X(GPIOP6, 82) X(GPIOP7, 83) X(GPIOQ0, 84)          \
  X(GPIOQ1, 85) X(GPIOQ2, 86) X(GPIOQ3, 87) X(GPIOQ4, 88) X(GPIOQ5, 89) X(GPIOQ6, 90)          \
  X(GPIOQ7, 91) X(TIMER6A, 98) X(TIMER6B, 99) X(TIMER7A, 100) X(TIMER7B, 101) X(I2C6, 102)    \
  X(I2C7, 103) X(I2C8, 109) X(I2C9, 110)

// IRQ_<name>: the interrupt number, for the NVIC's registers.
enum : uint32_t {
#define TEST_IMAGE_IRQ_NUMBER(name, n) IRQ_##name = n,
  TEST_IMAGE_INTERRUPTS(TEST_IMAGE_IRQ_NUMBER)
#undef TEST_IMAGE_IRQ_NUMBER
};

extern "C" {
#define TEST_IMAGE_DECLARE_HANDLER(name, n) void name##_Handler(void);
TEST_IMAGE_CORE_EXCEPTIONS(TEST_IMAGE_DECLARE_HANDLER)
TEST_IMAGE_INTERRUPTS(TEST_IMAGE_DECLARE_HANDLER)
#undef TEST_IMAGE_DECLARE_HANDLER
void Default_Handler(void);
}

int main(void);
