// SSI0 as an SPI master in loopback (CR1.LBM), pins as in ssi_spi, 8-bit
// frames a bit every 4 clocks, fed and drained by the uDMA: channel 11
// (SSI0 TX) moves a message from flash into DR, channel 10 (SSI0 RX) moves
// what comes back into `received`, both in basic mode, a byte an item, 4
// items a round (ARBSIZE 2) on a burst request and one on a single request.
// The end of each transfer sets DMATXRIS or DMARXRIS; SSI0's interrupt
// counts them. Then the core sleeps.
#include "common/image.h"

constexpr uint8_t MESSAGE[] = {0xA5, 0x3C, 0x81, 0x7E, 0x01, 0x80, 0xFF, 0x00, 0x5A, 0xC3, 0x18};
constexpr uint32_t LENGTH = sizeof MESSAGE;
constexpr uint32_t SSI0_TX = 1u << UDMA_CHANNEL_SSI0TX;
constexpr uint32_t SSI0_RX = 1u << UDMA_CHANNEL_SSI0RX;

alignas(1024) UdmaControlTable controlTable;
volatile uint32_t transmitDone, receiveDone;
volatile uint8_t received[LENGTH];

namespace {

constexpr uint32_t SSI_PINS = GPIO_PIN_2 | GPIO_PIN_3 | GPIO_PIN_4 | GPIO_PIN_5;
constexpr uint32_t CPSDVSR = 2, SCR = 1;
constexpr uint32_t ARB_4 = 2;

}  // namespace

void SSI0_Handler(void) {
  if (SSI0->MIS & SSI_IM_DMATXIM) {
    SSI0->ICR = SSI_IM_DMATXIM;
    ++transmitDone;
  }
  if (SSI0->MIS & SSI_IM_DMARXIM) {
    SSI0->ICR = SSI_IM_DMARXIM;
    ++receiveDone;
  }
}

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_A);
  enableClock(SYSCTL_MODULE_SSI, 1u << 0);
  enableClock(SYSCTL_MODULE_DMA, 1);
  GPIO_PORTA->AFSEL |= SSI_PINS;
  GPIO_PORTA->PCTL |= GPIO_PCTL_SSI0 << 8 | GPIO_PCTL_SSI0 << 12 | GPIO_PCTL_SSI0 << 16 | GPIO_PCTL_SSI0 << 20;
  GPIO_PORTA->DEN |= SSI_PINS;
  SSI0->CPSR = CPSDVSR;
  SSI0->CR0 = SSI_CR0_DSS_8 | SCR << SSI_CR0_SCR_SHIFT;
  SSI0->CR1 = SSI_CR1_LBM | SSI_CR1_SSE;

  UDMA->CFG = UDMA_CFG_MASTEN;
  UDMA->CTLBASE = reinterpret_cast<uint32_t>(&controlTable);
  UdmaControl &tx = controlTable.primary[UDMA_CHANNEL_SSI0TX];
  tx.SRCENDP = reinterpret_cast<uint32_t>(&MESSAGE[LENGTH - 1]);
  tx.DSTENDP = reinterpret_cast<uint32_t>(&SSI0->DR);
  tx.CHCTL = udmaControl(UDMA_MODE_BASIC, UDMA_SIZE_8, LENGTH, ARB_4, UDMA_INC_NONE, UDMA_SIZE_8);
  UdmaControl &rx = controlTable.primary[UDMA_CHANNEL_SSI0RX];
  rx.SRCENDP = reinterpret_cast<uint32_t>(&SSI0->DR);
  rx.DSTENDP = reinterpret_cast<uint32_t>(&received[LENGTH - 1]);
  rx.CHCTL = udmaControl(UDMA_MODE_BASIC, UDMA_SIZE_8, LENGTH, ARB_4, UDMA_SIZE_8, UDMA_INC_NONE);

  SSI0->IM = SSI_IM_DMATXIM | SSI_IM_DMARXIM;
  enableInterrupt(IRQ_SSI0);
  enableInterrupts();
  UDMA->ENASET = SSI0_TX | SSI0_RX;
  SSI0->DMACTL = SSI_DMACTL_TXDMAE | SSI_DMACTL_RXDMAE;
  for (;;) __asm volatile("wfi" ::: "memory");
}
