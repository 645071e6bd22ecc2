// Register blocks the test images use beyond the fixture's
// (firmware/hw/tm4c1294ncpdt.h): laid out at the datasheet offsets, checked
// below, bits by their datasheet mnemonics.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Word index of a peripheral class in the system control's PP, RCGC and PR
// blocks (RCGCTIMER is RCGC[SYSCTL_MODULE_TIMER]); bit n is instance n.
constexpr uint32_t SYSCTL_MODULE_TIMER = 1;
constexpr uint32_t SYSCTL_MODULE_GPIO = 2;
constexpr uint32_t SYSCTL_MODULE_UART = 6;

// GPIO port indices in the gating words.
constexpr uint32_t GPIO_INDEX_A = 0;
constexpr uint32_t GPIO_INDEX_B = 1;
constexpr uint32_t GPIO_INDEX_C = 2;
constexpr uint32_t GPIO_INDEX_D = 3;
constexpr uint32_t GPIO_INDEX_F = 5;
constexpr uint32_t GPIO_INDEX_J = 8;
constexpr uint32_t GPIO_INDEX_K = 9;
constexpr uint32_t GPIO_INDEX_L = 10;
constexpr uint32_t GPIO_INDEX_M = 11;
constexpr uint32_t GPIO_INDEX_N = 12;
constexpr uint32_t GPIO_INDEX_P = 13;

// ---------------------------------------------------------------------------
// 16/32-bit general-purpose timers (GPTM)
// ---------------------------------------------------------------------------
struct TimerRegs {
  volatile uint32_t CFG;          // 0x000 configuration: 32-bit, RTC or 16-bit
  volatile uint32_t TAMR;         // 0x004 Timer A mode
  volatile uint32_t TBMR;         // 0x008 Timer B mode
  volatile uint32_t CTL;          // 0x00C control
  volatile uint32_t SYNC;         // 0x010 synchronise
  uint32_t reserved0;
  volatile uint32_t IMR;          // 0x018 interrupt mask
  volatile uint32_t RIS;          // 0x01C raw interrupt status
  volatile uint32_t MIS;          // 0x020 masked interrupt status
  volatile uint32_t ICR;          // 0x024 interrupt clear
  volatile uint32_t TAILR;        // 0x028 Timer A interval load
  volatile uint32_t TBILR;        // 0x02C Timer B interval load
  volatile uint32_t TAMATCHR;     // 0x030 Timer A match
  volatile uint32_t TBMATCHR;     // 0x034 Timer B match
  volatile uint32_t TAPR;         // 0x038 Timer A prescale
  volatile uint32_t TBPR;         // 0x03C Timer B prescale
  volatile uint32_t TAPMR;        // 0x040 Timer A prescale match
  volatile uint32_t TBPMR;        // 0x044 Timer B prescale match
  volatile uint32_t TAR;          // 0x048 Timer A
  volatile uint32_t TBR;          // 0x04C Timer B
  volatile uint32_t TAV;          // 0x050 Timer A value
  volatile uint32_t TBV;          // 0x054 Timer B value
};
static_assert(offsetof(TimerRegs, IMR) == 0x018);
static_assert(offsetof(TimerRegs, TAILR) == 0x028);
static_assert(offsetof(TimerRegs, TAPR) == 0x038);
static_assert(offsetof(TimerRegs, TAR) == 0x048);
static_assert(offsetof(TimerRegs, TBV) == 0x054);

constexpr uint32_t TIMER_CFG_32_BIT = 0x0;
constexpr uint32_t TIMER_CFG_16_BIT = 0x4;
constexpr uint32_t TIMER_TnMR_ONE_SHOT = 0x1;
constexpr uint32_t TIMER_TnMR_PERIODIC = 0x2;
constexpr uint32_t TIMER_TnMR_TnCDIR = 1u << 4;   // count up
constexpr uint32_t TIMER_TnMR_TnMIE = 1u << 5;    // match interrupt enable
constexpr uint32_t TIMER_CTL_TAEN = 1u << 0;
constexpr uint32_t TIMER_CTL_TBEN = 1u << 8;
constexpr uint32_t TIMER_INT_TATO = 1u << 0;      // Timer A time-out
constexpr uint32_t TIMER_INT_TAM = 1u << 4;       // Timer A match
constexpr uint32_t TIMER_INT_TBTO = 1u << 8;      // Timer B time-out
constexpr uint32_t TIMER_INT_TBM = 1u << 11;      // Timer B match

static TimerRegs *const TIMER0 = reinterpret_cast<TimerRegs *>(0x40030000);
static TimerRegs *const TIMER1 = reinterpret_cast<TimerRegs *>(0x40031000);
static TimerRegs *const TIMER2 = reinterpret_cast<TimerRegs *>(0x40032000);
static TimerRegs *const TIMER3 = reinterpret_cast<TimerRegs *>(0x40033000);
static TimerRegs *const TIMER4 = reinterpret_cast<TimerRegs *>(0x40034000);
static TimerRegs *const TIMER5 = reinterpret_cast<TimerRegs *>(0x40035000);
static TimerRegs *const TIMER6 = reinterpret_cast<TimerRegs *>(0x400E0000);
static TimerRegs *const TIMER7 = reinterpret_cast<TimerRegs *>(0x400E1000);

// ---------------------------------------------------------------------------
// Flash memory controller
// ---------------------------------------------------------------------------
struct FlashRegs {
  volatile uint32_t FMA;          // 0x000 address
  volatile uint32_t FMD;          // 0x004 data
  volatile uint32_t FMC;          // 0x008 control
  volatile uint32_t FCRIS;        // 0x00C raw interrupt status
  volatile uint32_t FCIM;         // 0x010 interrupt mask
  volatile uint32_t FCMISC;       // 0x014 masked interrupt status and clear
  uint32_t reserved0[2];
  volatile uint32_t FMC2;         // 0x020 control 2 (buffered write)
  uint32_t reserved1[3];
  volatile uint32_t FWBVAL;       // 0x030 write buffer valid
  uint32_t reserved2[2];
  volatile uint32_t FLPEKEY;      // 0x03C program/erase key
  uint32_t reserved3[48];
  volatile uint32_t FWB[32];      // 0x100 write buffer
};
static_assert(offsetof(FlashRegs, FMC2) == 0x020);
static_assert(offsetof(FlashRegs, FWBVAL) == 0x030);
static_assert(offsetof(FlashRegs, FLPEKEY) == 0x03C);
static_assert(offsetof(FlashRegs, FWB) == 0x100);

constexpr uint32_t FLASH_FMC_WRKEY = 0xA442u << 16;  // the fixed key, BOOTCFG.KEY set
constexpr uint32_t FLASH_FMC_WRITE = 1u << 0;
constexpr uint32_t FLASH_FMC_ERASE = 1u << 1;
constexpr uint32_t FLASH_FMC_MERASE = 1u << 2;
constexpr uint32_t FLASH_FMC2_WRBUF = 1u << 0;
constexpr uint32_t FLASH_FCRIS_ARIS = 1u << 0;     // access violation
constexpr uint32_t FLASH_FCRIS_PRIS = 1u << 1;     // program or erase done
constexpr uint32_t FLASH_FCRIS_INVDRIS = 1u << 10; // a 1 programmed over a 0
constexpr uint32_t FLASH_ERASE_BLOCK = 16 * 1024;
constexpr uint32_t FLASH_PROTECT_BLOCK = 2 * 1024;  // one FMPPE bit

static FlashRegs *const FLASH = reinterpret_cast<FlashRegs *>(0x400FD000);
// Program enable of the 2 KiB blocks, 32 a register, in system control.
static volatile uint32_t *const FLASH_FMPPE = reinterpret_cast<volatile uint32_t *>(0x400FE400);

// ---------------------------------------------------------------------------
// EEPROM
// ---------------------------------------------------------------------------
constexpr uint32_t SYSCTL_MODULE_EEPROM = 22;  // RCGCEEPROM, 0x658

struct EepromRegs {
  volatile uint32_t EESIZE;       // 0x000 size
  volatile uint32_t EEBLOCK;      // 0x004 current block
  volatile uint32_t EEOFFSET;     // 0x008 current offset
  uint32_t reserved0;
  volatile uint32_t EERDWR;       // 0x010 read/write
  volatile uint32_t EERDWRINC;    // 0x014 read/write, then the next offset
  volatile uint32_t EEDONE;       // 0x018 done status
  volatile uint32_t EESUPP;       // 0x01C support control and status
  volatile uint32_t EEUNLOCK;     // 0x020 unlock
  uint32_t reserved1[3];
  volatile uint32_t EEPROT;       // 0x030 protection
  volatile uint32_t EEPASS[3];    // 0x034 password
  volatile uint32_t EEINT;        // 0x040 interrupt
};
static_assert(offsetof(EepromRegs, EERDWR) == 0x010);
static_assert(offsetof(EepromRegs, EEUNLOCK) == 0x020);
static_assert(offsetof(EepromRegs, EEPROT) == 0x030);
static_assert(offsetof(EepromRegs, EEINT) == 0x040);

constexpr uint32_t EEPROM_EEDONE_WORKING = 1u << 0;
constexpr uint32_t EEPROM_EEDONE_NOPERM = 1u << 4;
constexpr uint32_t EEPROM_EEPROT_RW_UNLOCKED = 0x0;  // readable; writable when unlocked (with a password)

static EepromRegs *const EEPROM = reinterpret_cast<EepromRegs *>(0x400AF000);

// ---------------------------------------------------------------------------
// GPIO on the AHB
// ---------------------------------------------------------------------------
// GPIOHBCTL (system control 0x06C): bit n puts port n (A-H, J) on the AHB.
static volatile uint32_t *const SYSCTL_GPIOHBCTL = reinterpret_cast<volatile uint32_t *>(0x400FE06C);
constexpr uintptr_t GPIO_PORTF_AHB_BASE = 0x4005D000;

// ---------------------------------------------------------------------------
// Synchronous serial interface (SSI)
// ---------------------------------------------------------------------------
constexpr uint32_t SYSCTL_MODULE_SSI = 7;  // RCGCSSI, 0x61C

struct SsiRegs {
  volatile uint32_t CR0;          // 0x000 control 0
  volatile uint32_t CR1;          // 0x004 control 1
  volatile uint32_t DR;           // 0x008 data
  volatile uint32_t SR;           // 0x00C status
  volatile uint32_t CPSR;         // 0x010 clock prescale
  volatile uint32_t IM;           // 0x014 interrupt mask
  volatile uint32_t RIS;          // 0x018 raw interrupt status
  volatile uint32_t MIS;          // 0x01C masked interrupt status
  volatile uint32_t ICR;          // 0x020 interrupt clear
  volatile uint32_t DMACTL;       // 0x024 uDMA control
};
static_assert(offsetof(SsiRegs, CPSR) == 0x010);
static_assert(offsetof(SsiRegs, ICR) == 0x020);
static_assert(offsetof(SsiRegs, DMACTL) == 0x024);

constexpr uint32_t SSI_CR0_DSS_8 = 0x7;       // 8-bit frames
constexpr uint32_t SSI_CR0_SPO = 1u << 6;     // clock idle high
constexpr uint32_t SSI_CR0_SPH = 1u << 7;     // sample on the second edge
constexpr uint32_t SSI_CR0_SCR_SHIFT = 8;
constexpr uint32_t SSI_CR1_LBM = 1u << 0;     // loopback
constexpr uint32_t SSI_CR1_SSE = 1u << 1;     // enable
constexpr uint32_t SSI_SR_RNE = 1u << 2;      // receive FIFO not empty
constexpr uint32_t SSI_SR_BSY = 1u << 4;      // busy
constexpr uint32_t SSI_IM_DMARXIM = 1u << 4;  // receive uDMA transfer complete
constexpr uint32_t SSI_IM_DMATXIM = 1u << 5;  // transmit uDMA transfer complete
constexpr uint32_t SSI_DMACTL_RXDMAE = 1u << 0;
constexpr uint32_t SSI_DMACTL_TXDMAE = 1u << 1;
constexpr uint32_t GPIO_PCTL_SSI0 = 15;       // PA2-PA5's SSI0 function

static SsiRegs *const SSI0 = reinterpret_cast<SsiRegs *>(0x40008000);

// ---------------------------------------------------------------------------
// Hibernation module
// ---------------------------------------------------------------------------
struct HibRegs {
  volatile uint32_t RTCC;         // 0x000 RTC counter (seconds)
  volatile uint32_t RTCM0;        // 0x004 RTC match 0
  uint32_t reserved0;
  volatile uint32_t RTCLD;        // 0x00C RTC load
  volatile uint32_t CTL;          // 0x010 control
  volatile uint32_t IM;           // 0x014 interrupt mask
  volatile uint32_t RIS;          // 0x018 raw interrupt status
  volatile uint32_t MIS;          // 0x01C masked interrupt status
  volatile uint32_t IC;           // 0x020 interrupt clear
  volatile uint32_t RTCT;         // 0x024 RTC trim
  volatile uint32_t RTCSS;        // 0x028 RTC sub seconds
  volatile uint32_t IO;           // 0x02C I/O configuration
  volatile uint32_t DATA[16];     // 0x030 battery-backed memory
};
static_assert(offsetof(HibRegs, CTL) == 0x010);
static_assert(offsetof(HibRegs, RTCSS) == 0x028);
static_assert(offsetof(HibRegs, DATA) == 0x030);

constexpr uint32_t HIB_CTL_RTCEN = 1u << 0;
constexpr uint32_t HIB_CTL_CLK32EN = 1u << 6;
constexpr uint32_t HIB_CTL_WRC = 1u << 31;         // the last write completed
constexpr uint32_t HIB_INT_RTCALT0 = 1u << 0;      // IM, RIS, MIS, IC: RTC match
constexpr uint32_t HIB_RTCSS_RTCSSC_M = 0x7FFF;    // sub-seconds count

static HibRegs *const HIB = reinterpret_cast<HibRegs *>(0x400FC000);

// ---------------------------------------------------------------------------
// Inter-integrated circuit (I2C), master
// ---------------------------------------------------------------------------
constexpr uint32_t SYSCTL_MODULE_I2C = 8;  // RCGCI2C, 0x620

struct I2cRegs {
  volatile uint32_t MSA;          // 0x000 master slave address
  volatile uint32_t MCS;          // 0x004 master control / status
  volatile uint32_t MDR;          // 0x008 master data
  volatile uint32_t MTPR;         // 0x00C master timer period
  volatile uint32_t MIMR;         // 0x010 master interrupt mask
  volatile uint32_t MRIS;         // 0x014 master raw interrupt status
  volatile uint32_t MMIS;         // 0x018 master masked interrupt status
  volatile uint32_t MICR;         // 0x01C master interrupt clear
  volatile uint32_t MCR;          // 0x020 master configuration
};
static_assert(offsetof(I2cRegs, MTPR) == 0x00C);
static_assert(offsetof(I2cRegs, MCR) == 0x020);

constexpr uint32_t I2C_MSA_RS = 1u << 0;       // receive
constexpr uint32_t I2C_MCS_RUN = 1u << 0;      // written
constexpr uint32_t I2C_MCS_START = 1u << 1;
constexpr uint32_t I2C_MCS_STOP = 1u << 2;
constexpr uint32_t I2C_MCS_ACK = 1u << 3;
constexpr uint32_t I2C_MCS_BUSY = 1u << 0;     // read
constexpr uint32_t I2C_MCS_ERROR = 1u << 1;
constexpr uint32_t I2C_MCS_ADRACK = 1u << 2;   // address not acknowledged
constexpr uint32_t I2C_MCS_DATACK = 1u << 3;   // data not acknowledged
constexpr uint32_t I2C_MCS_IDLE = 1u << 5;
constexpr uint32_t I2C_MCS_BUSBSY = 1u << 6;
constexpr uint32_t I2C_MINT_IM = 1u << 0;      // MIMR, MRIS, MMIS, MICR: a command ended
constexpr uint32_t I2C_MCR_MFE = 1u << 4;      // master enable
constexpr uint32_t GPIO_PCTL_I2C = 2;          // every I2C pin's function

static I2cRegs *const I2C0 = reinterpret_cast<I2cRegs *>(0x40020000);

// ---------------------------------------------------------------------------
// Micro direct memory access (uDMA)
// ---------------------------------------------------------------------------
constexpr uint32_t SYSCTL_MODULE_DMA = 3;  // RCGCDMA, 0x60C

struct UdmaRegs {
  volatile uint32_t STAT;         // 0x000 status
  volatile uint32_t CFG;          // 0x004 configuration
  volatile uint32_t CTLBASE;      // 0x008 channel control table base
  volatile uint32_t ALTBASE;      // 0x00C alternate structures' base
  volatile uint32_t WAITSTAT;     // 0x010 wait-on-request status
  volatile uint32_t SWREQ;        // 0x014 software request
  volatile uint32_t USEBURSTSET;  // 0x018
  volatile uint32_t USEBURSTCLR;  // 0x01C
  volatile uint32_t REQMASKSET;   // 0x020
  volatile uint32_t REQMASKCLR;   // 0x024
  volatile uint32_t ENASET;       // 0x028 channel enable
  volatile uint32_t ENACLR;       // 0x02C
  volatile uint32_t ALTSET;       // 0x030 alternate structure in use
  volatile uint32_t ALTCLR;       // 0x034
  volatile uint32_t PRIOSET;      // 0x038 high priority
  volatile uint32_t PRIOCLR;      // 0x03C
  uint32_t reserved0[(0x04C - 0x040) / 4];
  volatile uint32_t ERRCLR;       // 0x04C bus error
  uint32_t reserved1[(0x510 - 0x050) / 4];
  volatile uint32_t CHMAP[4];     // 0x510 channel map select
};
static_assert(offsetof(UdmaRegs, SWREQ) == 0x014);
static_assert(offsetof(UdmaRegs, ENASET) == 0x028);
static_assert(offsetof(UdmaRegs, PRIOCLR) == 0x03C);
static_assert(offsetof(UdmaRegs, ERRCLR) == 0x04C);
static_assert(offsetof(UdmaRegs, CHMAP) == 0x510);

constexpr uint32_t UDMA_CFG_MASTEN = 1u << 0;
constexpr uint32_t UDMA_ERRCLR_ERRCLR = 1u << 0;

// A channel control structure in the table DMACTLBASE points at (1 KiB
// aligned): the primaries of channels 0-31, then their alternates.
struct UdmaControl {
  volatile uint32_t SRCENDP;  // source end pointer: the last item's address
  volatile uint32_t DSTENDP;  // destination end pointer
  volatile uint32_t CHCTL;    // control word
  uint32_t unused;
};
static_assert(sizeof(UdmaControl) == 16);
constexpr uint32_t UDMA_CHANNELS = 32;
struct UdmaControlTable {
  UdmaControl primary[UDMA_CHANNELS];
  UdmaControl alternate[UDMA_CHANNELS];
};

// CHCTL fields: increments and sizes 0 byte, 1 halfword, 2 word (increment
// 3: none); ARBSIZE 2^n items a round; XFERSIZE items minus one.
constexpr uint32_t UDMA_CHCTL_DSTINC_S = 30;
constexpr uint32_t UDMA_CHCTL_DSTSIZE_S = 28;
constexpr uint32_t UDMA_CHCTL_SRCINC_S = 26;
constexpr uint32_t UDMA_CHCTL_SRCSIZE_S = 24;
constexpr uint32_t UDMA_CHCTL_ARBSIZE_S = 14;
constexpr uint32_t UDMA_CHCTL_XFERSIZE_S = 4;
constexpr uint32_t UDMA_CHCTL_XFERSIZE_M = 0x3FFu << 4;
constexpr uint32_t UDMA_CHCTL_XFERMODE_M = 0x7;
constexpr uint32_t UDMA_SIZE_8 = 0, UDMA_SIZE_16 = 1, UDMA_SIZE_32 = 2, UDMA_INC_NONE = 3;
constexpr uint32_t UDMA_MODE_STOP = 0, UDMA_MODE_BASIC = 1, UDMA_MODE_AUTO = 2, UDMA_MODE_PINGPONG = 3;
constexpr uint32_t UDMA_MODE_MEM_SG = 4, UDMA_MODE_MEM_SG_ALT = 5;

// A control word: `items` items of 2^size bytes, both addresses moving by
// the item size (or `dstInc` for the destination), 2^arb items a round.
constexpr uint32_t udmaControl(uint32_t mode, uint32_t size, uint32_t items, uint32_t arb,
                               uint32_t dstInc, uint32_t srcInc) {
  return dstInc << UDMA_CHCTL_DSTINC_S | size << UDMA_CHCTL_DSTSIZE_S | srcInc << UDMA_CHCTL_SRCINC_S |
         size << UDMA_CHCTL_SRCSIZE_S | arb << UDMA_CHCTL_ARBSIZE_S | (items - 1) << UDMA_CHCTL_XFERSIZE_S | mode;
}

static UdmaRegs *const UDMA = reinterpret_cast<UdmaRegs *>(0x400FF000);

// The channel dedicated to software requests; UART0's receive and transmit
// channels (DMACHMAP1 encoding 0).
constexpr uint32_t UDMA_CHANNEL_SW = 30;
constexpr uint32_t UDMA_CHANNEL_UART0RX = 8;
constexpr uint32_t UDMA_CHANNEL_UART0TX = 9;
// SSI0's receive and transmit channels (DMACHMAP1 encoding 0).
constexpr uint32_t UDMA_CHANNEL_SSI0RX = 10;
constexpr uint32_t UDMA_CHANNEL_SSI0TX = 11;

// UART uDMA control (0x048) and its interrupt sources in IM, RIS, MIS, ICR.
constexpr uintptr_t UART_DMACTL_OFFSET = 0x048;
inline volatile uint32_t &uartDmactl(uintptr_t uartBase) {
  return *reinterpret_cast<volatile uint32_t *>(uartBase + UART_DMACTL_OFFSET);
}
constexpr uint32_t UART_DMACTL_RXDMAE = 1u << 0;
constexpr uint32_t UART_DMACTL_TXDMAE = 1u << 1;
constexpr uint32_t UART_IM_DMARXIM = 1u << 16;
constexpr uint32_t UART_IM_DMATXIM = 1u << 17;
