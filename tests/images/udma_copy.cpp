// The uDMA moving memory on the channel dedicated to software (30), each
// completion counted by the uDMA software interrupt:
//   1. Auto-request: one DMASWREQ copies 40 words, 8 a round.
//   2. Ping-pong: two software requests, each moving one structure's six
//      halfwords, the primary's then the alternate's.
//   3. A bus error: a source address where nothing answers; the uDMA error
//      interrupt sees DMAERRCLR set and clears it.
// Then the core sleeps.
#include "common/image.h"

constexpr uint32_t WORDS = 40;
constexpr uint32_t HALVES = 6;
constexpr uint32_t SW = 1u << UDMA_CHANNEL_SW;
constexpr uint32_t NOTHING_THERE = 0x30000000;  // between SRAM and the peripherals

uint32_t source[WORDS];
volatile uint32_t copy[WORDS];
uint16_t pingSource[HALVES], pongSource[HALVES];
volatile uint16_t ping[HALVES], pong[HALVES];
alignas(1024) UdmaControlTable controlTable;

volatile uint32_t softwareDone, errors, errclrSeen;
volatile uint32_t autoControlAfter, enabledAfterAuto;
volatile uint32_t altAfterPing, altAfterPong, enabledAfterPingPong, enabledAfterError;

void UDMA_Handler(void) { ++softwareDone; }

void UDMAERR_Handler(void) {
  errclrSeen = UDMA->ERRCLR;
  UDMA->ERRCLR = UDMA_ERRCLR_ERRCLR;
  ++errors;
}

namespace {

void sleepUntil(volatile uint32_t &count, uint32_t value) {
  while (count < value) __asm volatile("wfi" ::: "memory");
}

void requestAndWait(uint32_t completions) {
  UDMA->SWREQ = SW;
  sleepUntil(softwareDone, completions);
}

}  // namespace

int main(void) {
  enableClock(SYSCTL_MODULE_DMA, 1);
  enableInterrupt(IRQ_UDMA);
  enableInterrupt(IRQ_UDMAERR);
  enableInterrupts();
  UDMA->CFG = UDMA_CFG_MASTEN;
  UDMA->CTLBASE = reinterpret_cast<uint32_t>(&controlTable);
  UdmaControl &primary = controlTable.primary[UDMA_CHANNEL_SW];
  UdmaControl &alternate = controlTable.alternate[UDMA_CHANNEL_SW];

  for (uint32_t i = 0; i < WORDS; ++i) source[i] = 0x9E3779B9u * (i + 1);
  primary.SRCENDP = reinterpret_cast<uint32_t>(&source[WORDS - 1]);
  primary.DSTENDP = reinterpret_cast<uint32_t>(&copy[WORDS - 1]);
  primary.CHCTL = udmaControl(UDMA_MODE_AUTO, UDMA_SIZE_32, WORDS, 3, UDMA_SIZE_32, UDMA_SIZE_32);
  UDMA->ENASET = SW;
  requestAndWait(1);
  autoControlAfter = primary.CHCTL;
  enabledAfterAuto = UDMA->ENASET & SW;

  for (uint32_t i = 0; i < HALVES; ++i) {
    pingSource[i] = static_cast<uint16_t>(0x1100 + i);
    pongSource[i] = static_cast<uint16_t>(0x2200 + i);
  }
  primary.SRCENDP = reinterpret_cast<uint32_t>(&pingSource[HALVES - 1]);
  primary.DSTENDP = reinterpret_cast<uint32_t>(&ping[HALVES - 1]);
  primary.CHCTL = udmaControl(UDMA_MODE_PINGPONG, UDMA_SIZE_16, HALVES, 3, UDMA_SIZE_16, UDMA_SIZE_16);
  alternate.SRCENDP = reinterpret_cast<uint32_t>(&pongSource[HALVES - 1]);
  alternate.DSTENDP = reinterpret_cast<uint32_t>(&pong[HALVES - 1]);
  alternate.CHCTL = udmaControl(UDMA_MODE_PINGPONG, UDMA_SIZE_16, HALVES, 3, UDMA_SIZE_16, UDMA_SIZE_16);
  UDMA->ALTCLR = SW;
  UDMA->ENASET = SW;
  requestAndWait(2);
  altAfterPing = UDMA->ALTSET & SW;
  requestAndWait(3);
  altAfterPong = UDMA->ALTSET & SW;
  enabledAfterPingPong = UDMA->ENASET & SW;

  primary.SRCENDP = NOTHING_THERE;
  primary.DSTENDP = reinterpret_cast<uint32_t>(&copy[0]);
  primary.CHCTL = udmaControl(UDMA_MODE_AUTO, UDMA_SIZE_32, 1, 0, UDMA_SIZE_32, UDMA_SIZE_32);
  UDMA->ENASET = SW;
  UDMA->SWREQ = SW;
  sleepUntil(errors, 1);
  enabledAfterError = UDMA->ENASET & SW;
  for (;;) __asm volatile("wfi" ::: "memory");
}
