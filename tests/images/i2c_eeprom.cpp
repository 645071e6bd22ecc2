// I2C0 as a bus master on PB2 (SCL) and PB3 (SDA, open drain) at 100 kHz
// from the 16 MHz internal oscillator (TPR 7: a tick of 16 clocks, 10 ticks
// a bit), each command waited for on the master interrupt, to a 24C32-style
// EEPROM at 0x50 (two word-address bytes):
//   1. the boot count at word 0x0010 read (the word address written, a
//      repeated START, one byte received without ACK); 0xFF counts as 0;
//   2. the count + 1 and "OK" written there as one page write;
//   3. acknowledge polling through the write cycle: an address and a byte
//      sent until the part answers, the NACKs counted;
//   4. the three bytes read back in one sequential read;
//   5. a write to 0x3C, where nothing answers: MCS.ERROR with ADRACK.
// What each step got is kept in memory and printed on UART0 (115200 baud).
// Then the core sleeps.
#include "common/uart0.h"

volatile uint32_t bootCount;
volatile uint32_t pollNacks;
volatile uint8_t readBack[3];
volatile uint32_t errorsSeen;  // MCS.ERROR, ADRACK and DATACK of the EEPROM's commands, ORed
volatile uint32_t nackStatus;  // MCS after the write to 0x3C
volatile uint32_t commandsDone;

namespace {

constexpr uint32_t PART = 0x50, NOBODY = 0x3C;  // the EEPROM; an address nothing answers
constexpr uint32_t WORD = 0x0010;
constexpr uint32_t TPR = 7;  // 16 MHz / (2 x (1 + 7) x 10) = 100 kHz
constexpr uint8_t I2C_PINS = GPIO_PIN_2 | GPIO_PIN_3;
constexpr uint8_t SDA_PIN = GPIO_PIN_3;
constexpr uint32_t ERRORS = I2C_MCS_ERROR | I2C_MCS_ADRACK | I2C_MCS_DATACK;

volatile uint32_t commandDone;

void sendText(const char *text) {
  for (; *text; ++text) {
    while (UART0->FR & UART_FR_TXFF) {
    }
    UART0->DR = static_cast<uint8_t>(*text);
  }
}

void sendHex(uint32_t value) {
  const char digits[] = "0123456789ABCDEF";
  const char text[] = {digits[(value >> 4) & 0xF], digits[value & 0xF], 0};
  sendText(text);
}

void sendNumber(uint32_t value) {
  char text[11];
  char *p = text + sizeof text - 1;
  *p = 0;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  sendText(p);
}

// Issues `command` and sleeps until the master interrupt says it ended;
// returns MCS.
uint32_t command(uint32_t cmd) {
  commandDone = 0;
  I2C0->MCS = cmd;
  for (;;) {
    __asm volatile("cpsid i" ::: "memory");
    if (commandDone) break;
    __asm volatile("wfi" ::: "memory");
    __asm volatile("cpsie i" ::: "memory");
  }
  __asm volatile("cpsie i" ::: "memory");
  return I2C0->MCS;
}

void address(uint32_t device, bool receive) { I2C0->MSA = device << 1 | (receive ? I2C_MSA_RS : 0); }

// START, the device address to write, the word address's high byte; then
// its low byte. The bus is held for what follows.
void setWordAddress(uint32_t word) {
  address(PART, false);
  I2C0->MDR = word >> 8;
  errorsSeen |= command(I2C_MCS_START | I2C_MCS_RUN) & ERRORS;
  I2C0->MDR = word & 0xFF;
  errorsSeen |= command(I2C_MCS_RUN) & ERRORS;
}

void setUpI2c0() {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_B);
  enableClock(SYSCTL_MODULE_I2C, 1u << 0);
  GPIO_PORTB->AFSEL |= I2C_PINS;
  GPIO_PORTB->ODR |= SDA_PIN;
  GPIO_PORTB->PCTL = withField(withField(GPIO_PORTB->PCTL, GPIO_PCTL_PMC_M << 8, 8, GPIO_PCTL_I2C),
                               GPIO_PCTL_PMC_M << 12, 12, GPIO_PCTL_I2C);
  GPIO_PORTB->DEN |= I2C_PINS;
  I2C0->MCR = I2C_MCR_MFE;
  I2C0->MTPR = TPR;
  I2C0->MIMR = I2C_MINT_IM;
  enableInterrupt(IRQ_I2C0);
  enableInterrupts();
}

}  // namespace

void I2C0_Handler(void) {
  I2C0->MICR = I2C_MINT_IM;
  commandDone = 1;
  commandsDone = commandsDone + 1;
}

int main(void) {
  setUpUart0(115200);
  setUpI2c0();

  setWordAddress(WORD);
  address(PART, true);
  errorsSeen |= command(I2C_MCS_START | I2C_MCS_RUN | I2C_MCS_STOP) & ERRORS;
  const uint32_t stored = I2C0->MDR;
  bootCount = (stored == 0xFF ? 0 : stored) + 1;
  sendText("boot ");
  sendNumber(bootCount);
  sendText("\r\n");

  setWordAddress(WORD);
  const uint32_t page[] = {bootCount, 'O', 'K'};
  for (uint32_t i = 0; i < 3; ++i) {
    I2C0->MDR = page[i];
    errorsSeen |= command(i == 2 ? I2C_MCS_RUN | I2C_MCS_STOP : I2C_MCS_RUN) & ERRORS;
  }

  address(PART, false);
  I2C0->MDR = 0;
  while (command(I2C_MCS_START | I2C_MCS_RUN | I2C_MCS_STOP) & I2C_MCS_ADRACK) pollNacks = pollNacks + 1;
  sendText("written after ");
  sendNumber(pollNacks);
  sendText(" NACKs\r\n");

  setWordAddress(WORD);
  address(PART, true);
  const uint32_t reads[] = {I2C_MCS_START | I2C_MCS_RUN | I2C_MCS_ACK, I2C_MCS_RUN | I2C_MCS_ACK,
                            I2C_MCS_RUN | I2C_MCS_STOP};
  sendText("read");
  for (uint32_t i = 0; i < 3; ++i) {
    errorsSeen |= command(reads[i]) & ERRORS;
    readBack[i] = static_cast<uint8_t>(I2C0->MDR);
    sendText(" ");
    sendHex(readBack[i]);
  }
  sendText("\r\n");

  address(NOBODY, false);
  I2C0->MDR = 0x55;
  nackStatus = command(I2C_MCS_START | I2C_MCS_RUN | I2C_MCS_STOP);
  sendText((nackStatus & I2C_MCS_ADRACK) ? "0x3C: NACK\r\n" : "0x3C: ACK\r\n");
  for (;;) __asm volatile("wfi" ::: "memory");
}
