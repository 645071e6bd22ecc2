// UART: line set-up, enable/disable, FIFO access and interrupt sources.
#pragma once

#include <stdint.h>

#include "hw/tm4c1294ncpdt.h"

// Line control words for UARTConfigSetExpClk (written to LCRH as they stand).
constexpr uint32_t UART_CONFIG_WLEN_8 = UART_LCRH_WLEN_8;
constexpr uint32_t UART_CONFIG_STOP_ONE = 0;
constexpr uint32_t UART_CONFIG_PAR_NONE = 0;

// When the transmit source is raised.
constexpr uint32_t UART_TXINT_MODE_FIFO = 0;               // at the FIFO level
constexpr uint32_t UART_TXINT_MODE_EOT = UART_CTL_EOT;     // when the last bit has left

// Interrupt sources.
constexpr uint32_t UART_INT_RX = UART_IM_RXIM;
constexpr uint32_t UART_INT_TX = UART_IM_TXIM;
constexpr uint32_t UART_INT_RT = UART_IM_RTIM;
constexpr uint32_t UART_INT_FE = UART_IM_FEIM;
constexpr uint32_t UART_INT_ALL = UART_IM_ALL;

extern "C" {
// Waits until the UART is idle, sets baud rate and line control, and enables
// it with its FIFOs. The transmit interrupt mode is kept.
void UARTConfigSetExpClk(UartRegs *uart, uint32_t ui32UARTClk, uint32_t ui32Baud,
                         uint32_t ui32Config);
// Waits until the UART is idle, then turns FIFOs, UART, transmitter and receiver off.
void UARTDisable(UartRegs *uart);
// Turns FIFOs, UART, transmitter and receiver on.
void UARTEnable(UartRegs *uart);
void UARTTxIntModeSet(UartRegs *uart, uint32_t ui32Mode);
// Adds sources to the interrupt mask.
void UARTIntEnable(UartRegs *uart, uint32_t ui32IntFlags);
// Removes sources from the interrupt mask.
void UARTIntDisable(UartRegs *uart, uint32_t ui32IntFlags);
// The masked status when `bMasked`, the raw status otherwise.
uint32_t UARTIntStatus(UartRegs *uart, bool bMasked);
void UARTIntClear(UartRegs *uart, uint32_t ui32IntFlags);
// Received data is waiting.
bool UARTCharsAvail(UartRegs *uart);
// The transmit FIFO has room.
bool UARTSpaceAvail(UartRegs *uart);
// The next received character in bits 7:0 (its error flags in 11:8), or -1 if none.
int32_t UARTCharGetNonBlocking(UartRegs *uart);
// Queues the byte if the transmit FIFO has room; false when it was full.
bool UARTCharPutNonBlocking(UartRegs *uart, uint8_t ui8Data);
// Waits for room in the transmit FIFO, then queues the byte.
void UARTCharPut(UartRegs *uart, uint8_t ui8Data);
}
