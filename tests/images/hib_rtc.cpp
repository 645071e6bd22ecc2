// The hibernation module's real-time clock and battery-backed memory, at the
// 16 MHz internal oscillator, over two boots:
//   boot 1 (power-on): starts the 32.768 kHz oscillator (HIBCTL.CLK32EN,
//     then WRC once it runs), loads the RTC with 100 s, sets the match at
//     102 s, enables the RTC and its match interrupt. The handler raises PN0
//     and keeps the RTC it saw in HIBDATA; main marks HIBDATA and requests a
//     system reset (SYSRESETREQ).
//   boot 2 (software): finds the mark, copies HIBDATA and the RTC, still
//     counting, into variables, raises PN1 and sleeps.
// Every write to the module waits for HIBCTL.WRC first.
#include "common/core_registers.h"
#include "common/image.h"
#include "common/watchdog.h"

volatile uint32_t keptMark, matchSeconds, matchSubSeconds, secondsAfterReset;
volatile uint32_t matched;

namespace {

constexpr uint32_t MARK = 0xB0A710AD;
constexpr uint32_t LOAD_SECONDS = 100, MATCH_SECONDS = 102;
constexpr uint32_t DATA_MARK = 0, DATA_SECONDS = 1, DATA_SUB_SECONDS = 2;

void waitForWrite() {
  while (!(HIB->CTL & HIB_CTL_WRC)) {
  }
}

void hibWrite(volatile uint32_t &reg, uint32_t value) {
  waitForWrite();
  reg = value;
}

void setUpPins() {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_N);
  GPIO_PORTN->DIR = GPIO_PIN_0 | GPIO_PIN_1;
  GPIO_PORTN->DEN = GPIO_PIN_0 | GPIO_PIN_1;
}

}  // namespace

void HIBERNATE_Handler(void) {
  // Read first: within one clock of the oscillator (30.5 us) of the match.
  const uint32_t seconds = HIB->RTCC;
  const uint32_t subSeconds = HIB->RTCSS & HIB_RTCSS_RTCSSC_M;
  GPIO_PORTN->DATA[GPIO_PIN_0] = GPIO_PIN_0;
  hibWrite(HIB->IC, HIB_INT_RTCALT0);
  hibWrite(HIB->DATA[DATA_SECONDS], seconds);
  hibWrite(HIB->DATA[DATA_SUB_SECONDS], subSeconds);
  matched = 1;
}

int main(void) {
  setUpPins();
  if (HIB->DATA[DATA_MARK] == MARK) {
    keptMark = HIB->DATA[DATA_MARK];
    matchSeconds = HIB->DATA[DATA_SECONDS];
    matchSubSeconds = HIB->DATA[DATA_SUB_SECONDS];
    secondsAfterReset = HIB->RTCC;
    GPIO_PORTN->DATA[GPIO_PIN_1] = GPIO_PIN_1;
    for (;;) __asm volatile("wfi" ::: "memory");
  }
  hibWrite(HIB->CTL, HIB_CTL_CLK32EN);
  hibWrite(HIB->IM, HIB_INT_RTCALT0);
  hibWrite(HIB->RTCLD, LOAD_SECONDS);
  hibWrite(HIB->RTCM0, MATCH_SECONDS);
  hibWrite(HIB->RTCSS, 0);
  hibWrite(HIB->CTL, HIB_CTL_CLK32EN | HIB_CTL_RTCEN);
  enableInterrupt(IRQ_HIBERNATE);
  enableInterrupts();
  while (!matched) __asm volatile("wfi" ::: "memory");
  hibWrite(HIB->DATA[DATA_MARK], MARK);
  waitForWrite();
  SCB->AIRCR = AIRCR_VECTKEY | AIRCR_SYSRESETREQ;
  __asm volatile("dsb" ::: "memory");
  for (;;) {
  }
}
