// UART line set-up, FIFO access and interrupt sources.
#include "driverlib/uart.h"

namespace {
constexpr uint32_t UART_RUN = UART_CTL_UARTEN | UART_CTL_TXE | UART_CTL_RXE;
constexpr uint32_t FBRD_STEPS = 64;   // FBRD counts the divisor's fraction in 1/64ths
}  // namespace

extern "C" {

void UARTConfigSetExpClk(UartRegs *uart, uint32_t ui32UARTClk, uint32_t ui32Baud,
                         uint32_t ui32Config) {
  UARTDisable(uart);
  // The divisor is clock / (16 * baud); in 1/64ths that is clock * 4 / baud,
  // computed at twice that and halved to round.
  const uint32_t divisor = ((ui32UARTClk * 8 / ui32Baud) + 1) / 2;
  uart->IBRD = divisor / FBRD_STEPS;
  uart->FBRD = divisor % FBRD_STEPS;
  uart->LCRH = ui32Config;
  UARTEnable(uart);
}

void UARTDisable(UartRegs *uart) {
  while (uart->FR & UART_FR_BUSY) {
  }
  uart->LCRH &= ~UART_LCRH_FEN;
  uart->CTL &= ~UART_RUN;
}

void UARTEnable(UartRegs *uart) {
  uart->LCRH |= UART_LCRH_FEN;
  uart->CTL |= UART_RUN;
}

void UARTTxIntModeSet(UartRegs *uart, uint32_t ui32Mode) {
  uart->CTL = (uart->CTL & ~UART_CTL_EOT) | (ui32Mode & UART_CTL_EOT);
}

void UARTIntEnable(UartRegs *uart, uint32_t ui32IntFlags) { uart->IM |= ui32IntFlags; }

void UARTIntDisable(UartRegs *uart, uint32_t ui32IntFlags) { uart->IM &= ~ui32IntFlags; }

uint32_t UARTIntStatus(UartRegs *uart, bool bMasked) { return bMasked ? uart->MIS : uart->RIS; }

void UARTIntClear(UartRegs *uart, uint32_t ui32IntFlags) { uart->ICR = ui32IntFlags; }

bool UARTCharsAvail(UartRegs *uart) { return (uart->FR & UART_FR_RXFE) == 0; }

bool UARTSpaceAvail(UartRegs *uart) { return (uart->FR & UART_FR_TXFF) == 0; }

int32_t UARTCharGetNonBlocking(UartRegs *uart) {
  return UARTCharsAvail(uart) ? static_cast<int32_t>(uart->DR) : -1;
}

bool UARTCharPutNonBlocking(UartRegs *uart, uint8_t ui8Data) {
  if (!UARTSpaceAvail(uart)) {
    return false;
  }
  uart->DR = ui8Data;
  return true;
}

void UARTCharPut(UartRegs *uart, uint8_t ui8Data) {
  while (!UARTSpaceAvail(uart)) {
  }
  uart->DR = ui8Data;
}

}  // extern "C"
