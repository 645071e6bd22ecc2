// The ADC modules as the test images use them: laid out at the datasheet
// offsets, bits by their datasheet mnemonics.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct AdcSequencerRegs {
  volatile uint32_t SSMUX;    // +0x00 input select, 4 bits a step
  volatile uint32_t SSCTL;    // +0x04 step control, 4 bits a step
  volatile uint32_t SSFIFO;   // +0x08 results: a read pops one
  volatile uint32_t SSFSTAT;  // +0x0C FIFO status
  volatile uint32_t SSOP;     // +0x10 step n to a digital comparator: bit 4n
  volatile uint32_t SSDC;     // +0x14 step n's comparator, 4 bits a step
  volatile uint32_t SSEMUX;   // +0x18 AIN16-19 select, a bit a step
  volatile uint32_t SSTSH;    // +0x1C sample-and-hold time, 4 bits a step
};
static_assert(sizeof(AdcSequencerRegs) == 0x20);

struct AdcRegs {
  volatile uint32_t ACTSS;  // 0x000 active sample sequencers
  volatile uint32_t RIS;    // 0x004 raw interrupt status
  volatile uint32_t IM;     // 0x008 interrupt mask
  volatile uint32_t ISC;    // 0x00C interrupt status and clear: write 1 to clear
  volatile uint32_t OSTAT;  // 0x010 FIFO overflow
  volatile uint32_t EMUX;   // 0x014 trigger select, 4 bits a sequencer
  volatile uint32_t USTAT;  // 0x018 FIFO underflow
  volatile uint32_t TSSEL;  // 0x01C
  volatile uint32_t SSPRI;  // 0x020 sequencer priorities
  volatile uint32_t SPC;    // 0x024
  volatile uint32_t PSSI;   // 0x028 processor trigger: bit n starts sequencer n
  uint32_t reserved0;
  volatile uint32_t SAC;    // 0x030 hardware averaging: 2^AVG samples a result
  volatile uint32_t DCISC;  // 0x034 digital comparator n's interrupt: bit n, write 1 to clear
  volatile uint32_t CTL;    // 0x038 reference select
  uint32_t reserved1;
  AdcSequencerRegs SS[4];   // 0x040, 0x060, 0x080, 0x0A0
  uint32_t reserved2[(0xD00 - 0x0C0) / 4];
  volatile uint32_t DCRIC;  // 0xD00 reset comparator n's conditions: bit n
  uint32_t reserved3[(0xE00 - 0xD04) / 4];
  volatile uint32_t DCCTL[8];  // 0xE00 digital comparator control
  uint32_t reserved4[(0xE40 - 0xE20) / 4];
  volatile uint32_t DCCMP[8];  // 0xE40 digital comparator range: COMP0 11:0, COMP1 27:16
  uint32_t reserved5[(0xFC8 - 0xE60) / 4];
  volatile uint32_t CC;     // 0xFC8 clock configuration
};
static_assert(offsetof(AdcRegs, PSSI) == 0x028);
static_assert(offsetof(AdcRegs, SAC) == 0x030);
static_assert(offsetof(AdcRegs, SS) == 0x040);
static_assert(offsetof(AdcRegs, DCRIC) == 0xD00);
static_assert(offsetof(AdcRegs, DCCTL) == 0xE00);
static_assert(offsetof(AdcRegs, DCCMP) == 0xE40);
static_assert(offsetof(AdcRegs, CC) == 0xFC8);

constexpr uint32_t SYSCTL_MODULE_ADC = 14;  // RCGCADC: RCGC[SYSCTL_MODULE_ADC], bit n = ADC n
constexpr uint32_t GPIO_INDEX_E = 4;

constexpr uint32_t ADC_SS1 = 1, ADC_SS3 = 3;
constexpr uint32_t ADC_EM_TIMER = 0x5;   // EMUX: a timer's ADC trigger
constexpr uint32_t ADC_SSCTL_END = 1u << 1;  // last step (in step n's field, shifted by 4n)
constexpr uint32_t ADC_SSCTL_IE = 1u << 2;   // interrupt at this step
constexpr uint32_t ADC_SSCTL_TS = 1u << 3;   // temperature sensor
constexpr uint32_t ADC_CC_CS_PIOSC = 0x1;    // ADC clock from PIOSC, 16 MHz
constexpr uint32_t ADC_IM_DCONSS_S = 16;     // sequencer n's line carries the comparators': bit 16 + n
constexpr uint32_t ADC_DCCTL_CIM_HONCE = 0x3;  // interrupt mode: hysteresis-once
constexpr uint32_t ADC_DCCTL_CIC_S = 2;        // interrupt condition: the band
constexpr uint32_t ADC_DCCTL_CIE = 1u << 4;    // interrupt enable
constexpr uint32_t ADC_BAND_LOW = 0x0, ADC_BAND_HIGH = 0x2;
constexpr uint32_t ADC_DCCMP_COMP1_S = 16;
constexpr uint32_t ADC_AIN0 = 0;             // PE3

// The temperature sensor against VDDA (3.3 V): TEMP = 147.5 - 75 x 3.3 x code / 4096,
// here in tenths of a degree.
constexpr int32_t adcTenthsOfDegree(uint32_t code) { return 1475 - static_cast<int32_t>(2475 * code / 4096); }

// Timer control and event bits for the ADC trigger.
constexpr uint32_t TIMER_CTL_TAOTE = 1u << 5;      // Timer A's ADC trigger output
constexpr uint32_t TIMER_ADCEV_TATOADCEN = 1u << 0;  // ... at each time-out

static AdcRegs *const ADC0 = reinterpret_cast<AdcRegs *>(0x40038000);
static volatile uint32_t *const TIMER0_ADCEV = reinterpret_cast<volatile uint32_t *>(0x40030070);
