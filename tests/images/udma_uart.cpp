// UART0 (115200 8-N-1, FIFOs on) sends a message from flash that the uDMA
// feeds it: channel 9 (UART0 TX) in basic mode, a byte an item, 4 items a
// round (ARBSIZE 2) on the UART's burst request, one on its single request.
// The end of the transfer sets DMATXRIS; UART0's interrupt counts it.
// Then the core sleeps.
#include "common/uart0.h"

constexpr char MESSAGE[] = "uDMA feeds UART0, byte after byte.\r\n";
constexpr uint32_t LENGTH = sizeof MESSAGE - 1;
constexpr uint32_t UART0_TX = 1u << UDMA_CHANNEL_UART0TX;

alignas(1024) UdmaControlTable controlTable;
volatile uint32_t transmitDone;
volatile uint32_t controlAfter;

void UART0_Handler(void) {
  if (UART0->MIS & UART_IM_DMATXIM) {
    UART0->ICR = UART_IM_DMATXIM;
    ++transmitDone;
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

  UART0->IM = UART_IM_DMATXIM;
  enableInterrupt(IRQ_UART0);
  enableInterrupts();
  UDMA->ENASET = UART0_TX;
  uartDmactl(UART0_BASE) = UART_DMACTL_TXDMAE;
  while (!transmitDone) __asm volatile("wfi" ::: "memory");
  controlAfter = tx.CHCTL;
  for (;;) __asm volatile("wfi" ::: "memory");
}
