// Serial and parallel output fixture.
//
// UART0 (PA0/PA1, 4800 baud 8-N-1) streams the walking-ones frame
// 01 02 04 .. 80 for ever: each transmit-done interrupt (end-of-transmission
// mode) queues the next byte, and the control loop rewinds the frame when the
// interrupt reports it complete. Bytes received on UART0 are echoed. PN0
// flashes for 1 ms per echoed byte and per completed frame. At start the first
// frame byte is presented on the port K bus and latched with the PN4 and PN3
// clocks while PJ0 frames the transfer; PJ1 then shows the parity of the
// control loop's byte count. UART2 (PA6/PA7) is set up for a GPS receiver.
#include <stdint.h>

#include "driverlib/gpio.h"
#include "driverlib/interrupt.h"
#include "driverlib/sysctl.h"
#include "driverlib/uart.h"
#include "hw/tm4c1294ncpdt.h"
#include "inc/typedefs.h"
#include "uartstdio.h"

namespace {

constexpr uint32_t SYSTEM_CLOCK_HZ = 120000000;
constexpr uint32_t CLOCK_CONFIG =
    SYSCTL_XTAL_25MHZ | SYSCTL_OSC_MAIN | SYSCTL_USE_PLL | SYSCTL_CFG_VCO_240;

constexpr uint32_t BAUD_RATE = 4800;
constexpr uint32_t LINE_8N1 = UART_CONFIG_WLEN_8 | UART_CONFIG_STOP_ONE | UART_CONFIG_PAR_NONE;
constexpr uint32_t CONSOLE_PORT = 0;   // UART0

constexpr uint32_t FRAME_LENGTH = 8;
constexpr U8 END_OF_FRAME = 0x9F;      // a frame byte of this value ends the frame

// SysCtlDelay passes are three cycles: clock / 3000 passes last 1 ms.
constexpr uint32_t DELAY_PASSES_PER_MS_DIVISOR = 3 * 1000;

// Bound of Enable_Interrupt_Tx_Transmission's wait while received data and
// transmit room are both reported: the UART is disabled then, so neither
// flag can change, and the wait ends on this count.
constexpr uint32_t RX_WAIT_POLL_LIMIT = 1000;

// Pin roles.
constexpr uint8_t UART0_PINS = GPIO_PIN_0 | GPIO_PIN_1;   // PA0 U0Rx, PA1 U0Tx
constexpr uint8_t UART0_TX_PIN = GPIO_PIN_1;              // PA1
constexpr uint8_t UART2_PINS = GPIO_PIN_6 | GPIO_PIN_7;   // PA6 U2Rx, PA7 U2Tx
constexpr uint8_t STATUS_LED = GPIO_PIN_0;                // PN0
constexpr uint8_t LED_CLOCK = GPIO_PIN_3;                 // PN3
constexpr uint8_t LOW_BYTE_CLOCK = GPIO_PIN_4;            // PN4
constexpr uint8_t HIGH_BYTE_CLOCK = GPIO_PIN_5;           // PN5
constexpr uint8_t FRAMING_LINE = GPIO_PIN_0;              // PJ0
constexpr unsigned PARITY_LINE_PIN = 1;                   // PJ1
constexpr uint8_t PARITY_LINE = 1u << PARITY_LINE_PIN;

// The UART0 handler's dispatch value is status bits 7:4, one bit per source.
constexpr uint32_t DISPATCH_SHIFT = 4;
constexpr uint32_t DISPATCH_SOURCES = UART_INT_RX | UART_INT_TX | UART_INT_RT | UART_INT_FE;
constexpr U8 SOURCE_RX = UART_INT_RX >> DISPATCH_SHIFT;
constexpr U8 SOURCE_TX = UART_INT_TX >> DISPATCH_SHIFT;
constexpr U8 SOURCE_RT = UART_INT_RT >> DISPATCH_SHIFT;
constexpr U8 SOURCE_FE = UART_INT_FE >> DISPATCH_SHIFT;

}  // namespace

extern "C" {

U8 txBuffer[FRAME_LENGTH] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
U8 *volatile txPtr;                // next frame byte the handler sends
volatile uint32_t txcounter;       // bytes counted in the current frame
uint32_t txlen;                    // frame length; set before the first byte goes out
volatile uint8_t txcomplete;       // set by the handler when the frame is complete
volatile U8 byteCount;             // the control loop's copy of txcounter's low byte
U8 dataToSend;                     // byte to present on the port K bus
U8 data;                           // byte last written to the port K bus
uint32_t g_ui32SysClock;           // system clock in Hz; 0 if its set-up failed
uint32_t echoDropped;              // echo bytes refused by a full transmit FIFO

// PN0 high for 1 ms, then low. With no system clock recorded the chip still
// runs on its internal oscillator, and the wait is counted from that.
void flashStatusLed(void) {
  const uint32_t clock = g_ui32SysClock != 0 ? g_ui32SysClock : PIOSC_HZ;
  GPIOPinWrite(GPIO_PORTN, STATUS_LED, STATUS_LED);
  SysCtlDelay(clock / DELAY_PASSES_PER_MS_DIVISOR);
  GPIOPinWrite(GPIO_PORTN, STATUS_LED, 0);
}

// Sends `dataToSend` `ui32Count` times on UART0, waiting for FIFO room each time.
void UARTSend(U8 dataToSend, uint32_t ui32Count) {
  while (ui32Count--) {
    UARTCharPut(UART0, dataToSend);
  }
}

// Transmit-done: queue the next frame byte and count it.
static void sendNextFrameByte(void) {
  // The frame completed but the control loop has not rewound it yet: the
  // cursor is past the last byte, so rewind here rather than read beyond it.
  if (txcomplete != 0) {
    txPtr = txBuffer;
    txcounter = 0;
    txcomplete = 0;
  }
  UARTSend(*txPtr, 1);
  U8 *const sent = txPtr;
  txPtr = sent + 1;
  if (*sent == END_OF_FRAME) {
    txcounter = txlen - 1;
  }
  txcounter = txcounter + 1;
  if (txcounter >= txlen) {
    txcomplete = 1;
    txcounter = 0;
    flashStatusLed();
  }
}

// Echo every waiting received byte, with a 1 ms PN0 flash each.
static void echoReceived(void) {
  while (UARTCharsAvail(UART0)) {
    const int32_t received = UARTCharGetNonBlocking(UART0);
    if (!UARTCharPutNonBlocking(UART0, static_cast<uint8_t>(received))) {
      ++echoDropped;
    }
    flashStatusLed();
  }
}

void UARTIntHandler(void) {
  const uint32_t ui32Status = UARTIntStatus(UART0, true);
  const U8 int_type = (ui32Status & DISPATCH_SOURCES) >> DISPATCH_SHIFT;
  UARTIntClear(UART0, ui32Status);

  // The framing-error source is never enabled; a status carrying it is left alone.
  if (int_type & SOURCE_FE) {
    return;
  }
  // Transmit first, so a frame byte is queued once even when received data
  // is reported in the same status.
  if (int_type & SOURCE_TX) {
    sendNextFrameByte();
  }
  if (int_type & (SOURCE_RX | SOURCE_RT)) {
    echoReceived();
  }
}

void Enable_Interrupt_Tx_Transmission(void) {
  UARTDisable(UART0);
  // Received data left in the FIFO stays there; the receive-timeout
  // interrupt reports it once the UART runs again.
  for (uint32_t polls = 0;
       polls < RX_WAIT_POLL_LIMIT && UARTCharsAvail(UART0) && UARTSpaceAvail(UART0); ++polls) {
  }
  txcomplete = 0;
  UARTTxIntModeSet(UART0, UART_TXINT_MODE_EOT);
  UARTConfigSetExpClk(UART0, g_ui32SysClock, BAUD_RATE, LINE_8N1);
  IntMasterEnable();
  IntEnable(INT_UART0);
  UARTIntEnable(UART0, UART_INT_RX | UART_INT_TX | UART_INT_RT);
  UART0->CTL |= UART_CTL_EOT;
  UARTEnable(UART0);
}

// UART0 on PA0/PA1 as the console.
void ConfigureUART(void) {
  SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
  SysCtlPeripheralEnable(SYSCTL_PERIPH_UART0);
  GPIOPinConfigure(GPIO_PA0_U0RX);
  GPIOPinConfigure(GPIO_PA1_U0TX);
  GPIOPinTypeUART(GPIO_PORTA, UART0_PINS);
  UARTStdioConfig(CONSOLE_PORT, BAUD_RATE, g_ui32SysClock);
}

// UART2 on PA6/PA7 for the GPS receiver.
void GPS_Init(void) {
  SysCtlPeripheralEnable(SYSCTL_PERIPH_UART2);
  SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
  GPIOPinConfigure(GPIO_PA6_U2RX);
  GPIOPinConfigure(GPIO_PA7_U2TX);
  GPIOPinTypeUART(GPIO_PORTA, UART2_PINS);
  UARTConfigSetExpClk(UART2, g_ui32SysClock, BAUD_RATE, LINE_8N1);
}

// One rising edge on a port N clock line: three writes low, then high, all
// through the pin's own masked view so no other pin of the port moves.
static inline void pulseClockLine(uint8_t pin) {
  volatile uint32_t &view = GPIO_PORTN->DATA[pin];
  view = 0;
  view = 0;
  view = 0;
  view = pin;
}

void clockLed(void) { pulseClockLine(LED_CLOCK); }
void clockLowByte(void) { pulseClockLine(LOW_BYTE_CLOCK); }
void clockHighByte(void) { pulseClockLine(HIGH_BYTE_CLOCK); }

int main(void) {
  // Board bring-up.
  g_ui32SysClock = SysCtlClockFreqSet(CLOCK_CONFIG, SYSTEM_CLOCK_HZ);
  // Ports A, K and N clocked; every other port off.
  SYSCTL->RCGCGPIO = SYSCTL_RCGCGPIO_R0 | SYSCTL_RCGCGPIO_R9 | SYSCTL_RCGCGPIO_R12;
  dataToSend = 0;
  ConfigureUART();
  GPS_Init();
  txPtr = txBuffer;
  txcounter = 0;
  SysCtlPeripheralEnable(SYSCTL_PERIPH_GPION);
  GPIOPinTypeGPIOOutput(GPIO_PORTN, STATUS_LED | LED_CLOCK | LOW_BYTE_CLOCK | HIGH_BYTE_CLOCK);
  GPIOPinTypeGPIOOutput(GPIO_PORTK, GPIO_PIN_ALL);
  SysCtlPeripheralEnable(SYSCTL_PERIPH_UART0);
  SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
  SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOJ);
  GPIOPinTypeGPIOOutput(GPIO_PORTJ, FRAMING_LINE | PARITY_LINE);

  // UART0 for interrupt-driven transmission.
  IntMasterEnable();
  GPIOPinConfigure(GPIO_PA1_U0TX);
  GPIOPinTypeUART(GPIO_PORTA, UART0_TX_PIN);
  IntMasterDisable();
  UARTDisable(UART0);
  UARTTxIntModeSet(UART0, UART_TXINT_MODE_EOT);
  UARTConfigSetExpClk(UART0, g_ui32SysClock, BAUD_RATE, LINE_8N1);
  IntMasterEnable();
  IntEnable(INT_UART0);
  UARTIntEnable(UART0, UART_INT_TX);
  UARTEnable(UART0);
  txlen = FRAME_LENGTH;
  Enable_Interrupt_Tx_Transmission();

  // First byte: send it, present it on the bus and latch it. Its
  // transmit-done interrupt is about 2 ms away, far beyond these steps.
  UARTSend(*txPtr, 1);
  data = dataToSend;
  GPIO_PORTK->DATA[GPIO_PIN_ALL] = data;
  GPIOPinWrite(GPIO_PORTJ, FRAMING_LINE, 0);
  const U8 first = *txPtr;
  data = first;
  dataToSend = first;
  GPIO_PORTK->DATA[GPIO_PIN_ALL] = data;
  clockLowByte();
  clockLed();
  GPIO_PORTN->DATA[LED_CLOCK] = 0;
  GPIO_PORTN->DATA[LED_CLOCK] = LED_CLOCK;
  GPIOPinWrite(GPIO_PORTJ, FRAMING_LINE, FRAMING_LINE);
  txcounter = txcounter + 1;   // the byte sent above is the frame's first

  // Control loop: mirror the count's parity on PJ1 while the frame runs,
  // rewind it once the handler reports it complete.
  for (;;) {
    while (txcomplete == 0) {
      if (txcounter != byteCount) {
        GPIOPinWrite(GPIO_PORTJ, PARITY_LINE, (byteCount & 1) << PARITY_LINE_PIN);
        byteCount = txcounter;
      }
    }
    // Rewind, masked against the UART0 interrupt so a transmit-done cannot
    // see the frame half rewound. One that came between the test above and
    // the masking has restarted the frame itself (txcomplete is clear again),
    // and then there is nothing to rewind.
    const bool wasMasked = IntMasterDisable();
    if (txcomplete != 0) {
      txcomplete = 0;
      txPtr = txBuffer;
      byteCount = 0;
      txcounter = 0;
    }
    if (!wasMasked) {
      IntMasterEnable();
    }
  }
}

}  // extern "C"
