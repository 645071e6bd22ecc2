// SSI0 as an SPI master on PA2 (clock), PA3 (frame signal), PA4 (XDAT0,
// out) and PA5 (XDAT1, in), 8-bit frames at 16 MHz / (2 x (1 + 1)): a bit
// every 4 clocks.
//   1. Loopback (CR1.LBM), mode 0: three bytes sent back to back come back.
//   2. Mode 3 (SPO and SPH) to a device on the bus: a command byte and two
//      more, what the device answered kept.
// Then the core sleeps.
#include "common/image.h"

constexpr uint32_t FRAMES = 3;
volatile uint32_t loopedBack[FRAMES];
volatile uint32_t answered[FRAMES];

namespace {

constexpr uint32_t SSI_PINS = GPIO_PIN_2 | GPIO_PIN_3 | GPIO_PIN_4 | GPIO_PIN_5;
constexpr uint32_t CPSDVSR = 2, SCR = 1;
constexpr uint32_t LOOPBACK_BYTES[FRAMES] = {0xA5, 0x3C, 0x81};
constexpr uint32_t COMMAND_BYTES[FRAMES] = {0x9F, 0x00, 0x00};

void exchange(const uint32_t *sent, volatile uint32_t *received) {
  for (uint32_t i = 0; i < FRAMES; ++i) SSI0->DR = sent[i];
  while (SSI0->SR & SSI_SR_BSY) {
  }
  for (uint32_t i = 0; i < FRAMES; ++i) received[i] = SSI0->DR;
}

}  // namespace

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_A);
  enableClock(SYSCTL_MODULE_SSI, 1u << 0);
  GPIO_PORTA->AFSEL |= SSI_PINS;
  GPIO_PORTA->PCTL |= GPIO_PCTL_SSI0 << 8 | GPIO_PCTL_SSI0 << 12 | GPIO_PCTL_SSI0 << 16 | GPIO_PCTL_SSI0 << 20;
  GPIO_PORTA->DEN |= SSI_PINS;

  SSI0->CPSR = CPSDVSR;
  SSI0->CR0 = SSI_CR0_DSS_8 | SCR << SSI_CR0_SCR_SHIFT;
  SSI0->CR1 = SSI_CR1_LBM | SSI_CR1_SSE;
  exchange(LOOPBACK_BYTES, loopedBack);

  SSI0->CR1 = 0;
  SSI0->CR0 = SSI_CR0_DSS_8 | SSI_CR0_SPO | SSI_CR0_SPH | SCR << SSI_CR0_SCR_SHIFT;
  SSI0->CR1 = SSI_CR1_SSE;
  exchange(COMMAND_BYTES, answered);
  for (;;) __asm volatile("wfi" ::: "memory");
}
