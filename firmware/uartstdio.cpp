// Console on a UART: set up only; this firmware prints nothing.
#include "uartstdio.h"

#include "driverlib/sysctl.h"
#include "driverlib/uart.h"

extern "C" {
UartRegs *g_pConsoleUart;     // the console's register block, null until configured
uint32_t g_ui32PortNum;       // the console's UART number
}

extern "C" void UARTStdioConfig(uint32_t ui32PortNum, uint32_t ui32Baud, uint32_t ui32SrcClock) {
  if (ui32PortNum >= UART_COUNT || !SysCtlPeripheralPresent(SYSCTL_PERIPH_UART0 + ui32PortNum)) {
    return;
  }
  UartRegs *uart = uartRegs(ui32PortNum);
  SysCtlPeripheralEnable(SYSCTL_PERIPH_UART0 + ui32PortNum);
  UARTConfigSetExpClk(uart, ui32SrcClock, ui32Baud,
                      UART_CONFIG_WLEN_8 | UART_CONFIG_STOP_ONE | UART_CONFIG_PAR_NONE);
  // The console starts from a quiet UART. After a core-only reset or a
  // debugger restart the UART keeps the mask and status it had, and the
  // character it was sending raises its transmit source when it ends; the
  // configuration above waited for that, so a stale source cannot interrupt
  // once its NVIC line is enabled.
  UARTIntDisable(uart, UART_INT_ALL);
  UARTIntClear(uart, UART_INT_ALL);
  UARTEnable(uart);
  g_pConsoleUart = uart;
  g_ui32PortNum = ui32PortNum;
}
