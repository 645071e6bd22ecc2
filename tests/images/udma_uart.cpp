// UART0 (115200 8-N-1, FIFOs on) sends a message from flash that the uDMA
// feeds it: channel 9 (UART0 TX) in basic mode, a byte an item, 4 items a
// round (ARBSIZE 2) on the UART's burst request, one on its single request.
// The end of the transfer sets DMATXRIS; UART0's interrupt counts it.
// Meanwhile channel 8 (UART0 RX) in basic mode takes the first 8 bytes that
// arrive into `received`, 4 a round on the receiver's burst request (its
// FIFO at the 1/2 level), one on its single request; DMARXRIS counts the end.
// Then the core sleeps.
#include "common/uart0.h"

constexpr char MESSAGE[] = "uDMA feeds UART0, byte after byte.\r\n";
constexpr uint32_t LENGTH = sizeof MESSAGE - 1;
constexpr uint32_t UART0_TX = 1u << UDMA_CHANNEL_UART0TX;
constexpr uint32_t UART0_RX = 1u << UDMA_CHANNEL_UART0RX;
constexpr uint32_t RECEIVED = 8;

alignas(1024) UdmaControlTable controlTable;
volatile uint32_t transmitDone, receiveDone;
volatile uint32_t controlAfter;
volatile uint8_t received[RECEIVED];

void UART0_Handler(void) {
  if (UART0->MIS & UART_IM_DMATXIM) {
    UART0->ICR = UART_IM_DMATXIM;
    ++transmitDone;
  }
  if (UART0->MIS & UART_IM_DMARXIM) {
    UART0->ICR = UART_IM_DMARXIM;
    ++receiveDone;
  }
}

int main(void) {
  setUpUart0(115200);
  enableClock(SYSCTL_MODULE_DMA, 1);
  UDMA->CFG = UDMA_CFG_MASTEN;
  UDMA->CTLBASE = reinterpret_cast<uint32_t>(&controlTable);
  UdmaControl &tx = controlTable.primary[UDMA_CHANNEL_UART0TX];
  tx.SRCENDP = reinterpret_cast<uint32_t>(&MESSAGE[LENGTH - 1]);
  tx.DSTENDP = reinterpret_cast<uint32_t>(&UART0->DR);
  tx.CHCTL = udmaControl(UDMA_MODE_BASIC, UDMA_SIZE_8, LENGTH, 2, UDMA_INC_NONE, UDMA_SIZE_8);
  UdmaControl &rx = controlTable.primary[UDMA_CHANNEL_UART0RX];
  rx.SRCENDP = reinterpret_cast<uint32_t>(&UART0->DR);
  rx.DSTENDP = reinterpret_cast<uint32_t>(&received[RECEIVED - 1]);
  rx.CHCTL = udmaControl(UDMA_MODE_BASIC, UDMA_SIZE_8, RECEIVED, 2, UDMA_SIZE_8, UDMA_INC_NONE);

  UART0->IM = UART_IM_DMATXIM | UART_IM_DMARXIM;
  enableInterrupt(IRQ_UART0);
  enableInterrupts();
  UDMA->ENASET = UART0_TX | UART0_RX;
  uartDmactl(UART0_BASE) = UART_DMACTL_TXDMAE | UART_DMACTL_RXDMAE;
  while (!transmitDone || !receiveDone) __asm volatile("wfi" ::: "memory");
  controlAfter = tx.CHCTL;
  for (;;) __asm volatile("wfi" ::: "memory");
}
