// blink_echo: a starting point for the EK-TM4C1294XL LaunchPad, on the chip
// or on tm4c-sim. LED D1 (PN1) blinks at 1 Hz, timed by SysTick; LED D2
// (PN0) is lit while the user switch SW1 (PJ0) is pressed; the console on
// UART0 (PA0/PA1, the LaunchPad's virtual COM port, 115200 baud 8-N-1)
// greets, then echoes what it receives, a carriage return as CR LF.
// `presses` counts the presses of SW1, for a debugger or a test to read.
//
// The chip runs on its 16 MHz internal oscillator, as it comes out of reset:
// no PLL set-up, to keep the example short.
#include "tm4c1294ncpdt.h"

namespace {

constexpr uint32_t TICK_HZ = 1000;       // SysTick: one exception a millisecond
constexpr uint32_t BLINK_HALF_MS = 500;  // D1 toggles every half second
constexpr uint32_t CONSOLE_BAUD = 115200;

constexpr uint8_t LED_D1 = 1u << 1;  // PN1
constexpr uint8_t LED_D2 = 1u << 0;  // PN0
constexpr uint8_t SW1 = 1u << 0;     // PJ0: pressed pulls it low
constexpr uint8_t U0RX_U0TX = (1u << 0) | (1u << 1);  // PA0, PA1
constexpr uint32_t U0_PIN_FUNCTION = 1;               // PCTL value of U0RX and U0TX

uint32_t millisecondsInHalf;
bool sw1WasPressed;

void enableClocks() {
  *SYSCTL_RCGCGPIO |= GPIO_A | GPIO_J | GPIO_N;
  *SYSCTL_RCGCUART |= UART_0;
  while ((*SYSCTL_PRGPIO & (GPIO_A | GPIO_J | GPIO_N)) != (GPIO_A | GPIO_J | GPIO_N)) {
  }
  while (!(*SYSCTL_PRUART & UART_0)) {
  }
}

void setUpPins() {
  GPIO_PORTN->DIR |= LED_D1 | LED_D2;
  GPIO_PORTN->DEN |= LED_D1 | LED_D2;
  GPIO_PORTJ->PUR |= SW1;
  GPIO_PORTJ->DEN |= SW1;
  GPIO_PORTA->AFSEL |= U0RX_U0TX;
  GPIO_PORTA->PCTL = (GPIO_PORTA->PCTL & ~0xFFu) | U0_PIN_FUNCTION | U0_PIN_FUNCTION << GPIO_PCTL_PMC_BITS;
  GPIO_PORTA->DEN |= U0RX_U0TX;
}

// The divisor is the UART clock / (16 x baud) in 1/64ths, rounded:
// 16 MHz / (16 x 115200) = 8 + 44/64.
void setUpConsole() {
  UART0->CTL = 0;
  const uint32_t divisor64 = (PIOSC_HZ * 4 + CONSOLE_BAUD / 2) / CONSOLE_BAUD;
  UART0->IBRD = divisor64 / 64;
  UART0->FBRD = divisor64 % 64;
  UART0->LCRH = UART_LCRH_WLEN_8 | UART_LCRH_FEN;
  UART0->CTL = UART_CTL_UARTEN | UART_CTL_TXE | UART_CTL_RXE;
}

void startTick() {
  SYSTICK->RELOAD = PIOSC_HZ / TICK_HZ - 1;
  SYSTICK->CURRENT = 0;
  SYSTICK->CTRL = SYSTICK_CTRL_ENABLE | SYSTICK_CTRL_INTEN | SYSTICK_CTRL_CLK_SRC;
}

void send(char c) {
  while (UART0->FR & UART_FR_TXFF) {
  }
  UART0->DR = static_cast<uint8_t>(c);
}

void send(const char *text) {
  while (*text) send(*text++);
}

}  // namespace

uint32_t presses;

// Every millisecond: SW1 sampled (a press shorter than a tick may be
// missed; a bounce longer than one counts twice), D1's blink timed.
extern "C" void SysTick_Handler(void) {
  const bool pressed = !(GPIO_PORTJ->DATA[SW1] & SW1);
  GPIO_PORTN->DATA[LED_D2] = pressed ? LED_D2 : 0;
  if (pressed && !sw1WasPressed) ++presses;
  sw1WasPressed = pressed;
  if (++millisecondsInHalf == BLINK_HALF_MS) {
    millisecondsInHalf = 0;
    GPIO_PORTN->DATA[LED_D1] ^= LED_D1;
  }
}

int main(void) {
  enableClocks();
  setUpPins();
  setUpConsole();
  startTick();
  send("blink_echo: type, it comes back\r\n");
  for (;;) {
    // Asleep until the next tick; then whatever arrived meanwhile (the
    // FIFO holds 16 characters, 1.4 ms at 115200 baud) is echoed.
    while (UART0->FR & UART_FR_RXFE) __asm volatile("wfi" ::: "memory");
    const char c = static_cast<char>(UART0->DR & UART_DR_DATA_M);
    send(c);
    if (c == '\r') send('\n');
  }
}
