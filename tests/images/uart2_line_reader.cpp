// Reads NMEA sentences from a GPS receiver on UART2 (U2RX on PA6, 4800 baud
// 8-N-1, the system clock left at the 16 MHz internal oscillator), as
// firmware for a GPS does: characters collected into a line until CR LF, the
// checksum after '*' checked against the XOR of the characters between '$'
// and '*'. Good sentences are counted and the last one kept (without CR LF);
// bad ones are counted. Each received sentence's talker and type ("GPGGA")
// goes back out on U2TX (PA7), with CR LF.
#include "common/image.h"

// What the tests read.
volatile uint32_t goodSentences;
volatile uint32_t badSentences;
char lastSentence[83];  // NMEA's limit: 82 characters with CR LF

namespace {

constexpr uint32_t BAUD = 4800;
constexpr uint32_t UART2_INDEX = 2;
constexpr uint32_t U2RX_U2TX_FUNCTION = 1;  // PCTL function of PA6/PA7
constexpr uint8_t U2_PINS = GPIO_PIN_6 | GPIO_PIN_7;

char line[sizeof lastSentence];
uint32_t length;

void setUpUart2() {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_A);
  enableClock(SYSCTL_MODULE_UART, 1u << UART2_INDEX);
  GPIO_PORTA->AFSEL |= U2_PINS;
  GPIO_PORTA->PCTL = withField(withField(GPIO_PORTA->PCTL, GPIO_PCTL_PMC_M << 24, 24, U2RX_U2TX_FUNCTION),
                               GPIO_PCTL_PMC_M << 28, 28, U2RX_U2TX_FUNCTION);
  GPIO_PORTA->DEN |= U2_PINS;
  // Divisor in 1/64: 16 MHz / (16 x 4800) = 208 + 21/64.
  const uint32_t divisor64 = (PIOSC_HZ * 4 + BAUD / 2) / BAUD;
  UART2->IBRD = divisor64 / 64;
  UART2->FBRD = divisor64 % 64;
  UART2->LCRH = UART_LCRH_WLEN_8 | UART_LCRH_FEN;
  UART2->CTL = UART_CTL_UARTEN | UART_CTL_TXE | UART_CTL_RXE;
}

char receive() {
  while (UART2->FR & UART_FR_RXFE) {
  }
  return static_cast<char>(UART2->DR & 0xFF);
}

void transmit(char c) {
  while (UART2->FR & UART_FR_TXFF) {
  }
  UART2->DR = static_cast<uint8_t>(c);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool checksumGood(const char *s, uint32_t n) {
  if (n < 4 || s[0] != '$' || s[n - 3] != '*') return false;
  uint8_t sum = 0;
  for (uint32_t i = 1; i < n - 3; ++i) sum ^= static_cast<uint8_t>(s[i]);
  const int high = hexDigit(s[n - 2]), low = hexDigit(s[n - 1]);
  return high >= 0 && low >= 0 && sum == (high << 4 | low);
}

void sentenceEnded() {
  if (!checksumGood(line, length)) {
    ++badSentences;
    return;
  }
  for (uint32_t i = 0; i < length; ++i) lastSentence[i] = line[i];
  lastSentence[length] = 0;
  ++goodSentences;
  for (uint32_t i = 1; i < length && i <= 5; ++i) transmit(line[i]);
  transmit('\r');
  transmit('\n');
}

}  // namespace

int main(void) {
  setUpUart2();
  for (;;) {
    const char c = receive();
    if (c == '$') length = 0;
    if (c == '\r') continue;
    if (c == '\n') {
      sentenceEnded();
      length = 0;
    } else if (length < sizeof line - 1) {
      line[length++] = c;
    }
  }
}
