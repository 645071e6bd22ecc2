// TM4C1294NCPDT registers used by this firmware: each register block is a
// struct laid out at the datasheet offsets (checked below), reached through a
// typed pointer to its base address. Bits carry their datasheet mnemonics;
// multi-bit fields are a mask (_M) and a shift (_S).
//
// The base pointers are `static` constants, not `inline` ones: the compiler
// folds them into the code either way, but only for these does it record the
// value in the debug information, so a debugger knows `UART0` by name and type
// (`print *UART0` lists DR, FR, IBRD, ...) at no cost in flash.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Returns `reg` with `field` (mask, shift) replaced by `value`; other bits kept.
constexpr uint32_t withField(uint32_t reg, uint32_t mask, uint32_t shift, uint32_t value) {
  return (reg & ~mask) | ((value << shift) & mask);
}

// Precision internal oscillator: the system clock after reset, and still the
// clock when the main oscillator or the PLL fails to start.
constexpr uint32_t PIOSC_HZ = 16000000;

// ---------------------------------------------------------------------------
// System control
// ---------------------------------------------------------------------------
struct SysCtlRegs {
  uint32_t reserved0[0x050 / 4];
  volatile uint32_t RIS;          // 0x050 raw interrupt status
  uint32_t reserved1[(0x07C - 0x054) / 4];
  volatile uint32_t MOSCCTL;      // 0x07C main oscillator control
  uint32_t reserved2[(0x0B0 - 0x080) / 4];
  volatile uint32_t RSCLKCFG;     // 0x0B0 run and sleep mode clock configuration
  uint32_t reserved3[(0x0C0 - 0x0B4) / 4];
  volatile uint32_t MEMTIM0;      // 0x0C0 flash and EEPROM timing
  uint32_t reserved4[(0x160 - 0x0C4) / 4];
  volatile uint32_t PLLFREQ0;     // 0x160 PLL frequency 0
  volatile uint32_t PLLFREQ1;     // 0x164 PLL frequency 1
  volatile uint32_t PLLSTAT;      // 0x168 PLL status
  uint32_t reserved5[(0x300 - 0x16C) / 4];
  // 0x300 peripheral present: one word per peripheral class, bit n = instance n
  volatile uint32_t PP[64];
  uint32_t reserved6[(0x600 - 0x400) / 4];
  // 0x600 run-mode clock gating: same word and bit layout as PP
  union {
    volatile uint32_t RCGC[64];
    struct {
      volatile uint32_t RCGCWD;     // 0x600 watchdog timers
      volatile uint32_t RCGCTIMER;  // 0x604 general-purpose timers
      volatile uint32_t RCGCGPIO;   // 0x608 GPIO ports
      volatile uint32_t RCGCDMA;    // 0x60C micro DMA
      volatile uint32_t RCGCEPI;    // 0x610 external peripheral interface
      volatile uint32_t RCGCHIB;    // 0x614 hibernation module
      volatile uint32_t RCGCUART;   // 0x618 UARTs
    };
  };
  uint32_t reserved7[(0xA00 - 0x700) / 4];
  // 0xA00 peripheral ready: same word and bit layout as PP
  volatile uint32_t PR[64];
};
static_assert(offsetof(SysCtlRegs, RIS) == 0x050);
static_assert(offsetof(SysCtlRegs, MOSCCTL) == 0x07C);
static_assert(offsetof(SysCtlRegs, RSCLKCFG) == 0x0B0);
static_assert(offsetof(SysCtlRegs, MEMTIM0) == 0x0C0);
static_assert(offsetof(SysCtlRegs, PLLFREQ0) == 0x160);
static_assert(offsetof(SysCtlRegs, PLLFREQ1) == 0x164);
static_assert(offsetof(SysCtlRegs, PLLSTAT) == 0x168);
static_assert(offsetof(SysCtlRegs, PP) == 0x300);
static_assert(offsetof(SysCtlRegs, RCGC) == 0x600);
static_assert(offsetof(SysCtlRegs, RCGCGPIO) == 0x608);
static_assert(offsetof(SysCtlRegs, RCGCUART) == 0x618);
static_assert(offsetof(SysCtlRegs, PR) == 0xA00);

constexpr uint32_t SYSCTL_RIS_MOSCPUPRIS = 1u << 8;       // MOSC power-up done

constexpr uint32_t SYSCTL_MOSCCTL_NOXTAL = 1u << 2;       // no crystal or oscillator attached
constexpr uint32_t SYSCTL_MOSCCTL_PWRDN = 1u << 3;        // MOSC powered down
constexpr uint32_t SYSCTL_MOSCCTL_OSCRNG = 1u << 4;       // high range: crystal above 10 MHz

constexpr uint32_t SYSCTL_RSCLKCFG_PSYSDIV_M = 0x3FFu;    // PLL output divisor, minus one
constexpr uint32_t SYSCTL_RSCLKCFG_PSYSDIV_S = 0;
constexpr uint32_t SYSCTL_RSCLKCFG_OSCSRC_M = 0xFu << 20; // oscillator source (clock without PLL)
constexpr uint32_t SYSCTL_RSCLKCFG_OSCSRC_S = 20;
constexpr uint32_t SYSCTL_RSCLKCFG_PLLSRC_M = 0xFu << 24; // PLL input source
constexpr uint32_t SYSCTL_RSCLKCFG_PLLSRC_S = 24;
constexpr uint32_t SYSCTL_RSCLKCFG_USEPLL = 1u << 28;     // system clock from the PLL
constexpr uint32_t SYSCTL_RSCLKCFG_NEWFREQ = 1u << 30;    // PLL takes the PLLFREQ0/1 values
constexpr uint32_t SYSCTL_RSCLKCFG_MEMTIMU = 1u << 31;    // apply MEMTIM0 with this write
constexpr uint32_t SYSCTL_RSCLKCFG_SRC_PIOSC = 0x0;       // OSCSRC/PLLSRC: internal oscillator
constexpr uint32_t SYSCTL_RSCLKCFG_SRC_MOSC = 0x3;        // OSCSRC/PLLSRC: main oscillator

constexpr uint32_t SYSCTL_MEMTIM0_FWS_M = 0xFu;           // flash wait states
constexpr uint32_t SYSCTL_MEMTIM0_FWS_S = 0;
constexpr uint32_t SYSCTL_MEMTIM0_FBCE = 1u << 5;         // flash bank clock edge
constexpr uint32_t SYSCTL_MEMTIM0_FBCHT_M = 0xFu << 6;    // flash bank clock high time
constexpr uint32_t SYSCTL_MEMTIM0_FBCHT_S = 6;
constexpr uint32_t SYSCTL_MEMTIM0_EWS_M = 0xFu << 16;     // EEPROM wait states
constexpr uint32_t SYSCTL_MEMTIM0_EWS_S = 16;
constexpr uint32_t SYSCTL_MEMTIM0_EBCE = 1u << 21;        // EEPROM bank clock edge
constexpr uint32_t SYSCTL_MEMTIM0_EBCHT_M = 0xFu << 22;   // EEPROM bank clock high time
constexpr uint32_t SYSCTL_MEMTIM0_EBCHT_S = 22;

constexpr uint32_t SYSCTL_PLLFREQ0_MINT_M = 0x3FFu;       // VCO multiplier, integer part
constexpr uint32_t SYSCTL_PLLFREQ0_MINT_S = 0;
constexpr uint32_t SYSCTL_PLLFREQ0_MFRAC_M = 0x3FFu << 10; // VCO multiplier, fraction in 1/1024
constexpr uint32_t SYSCTL_PLLFREQ0_MFRAC_S = 10;
constexpr uint32_t SYSCTL_PLLFREQ0_PLLPWR = 1u << 23;     // PLL powered

constexpr uint32_t SYSCTL_PLLFREQ1_N_M = 0x1Fu;           // input divisor, minus one
constexpr uint32_t SYSCTL_PLLFREQ1_N_S = 0;
constexpr uint32_t SYSCTL_PLLFREQ1_Q_M = 0x1Fu << 8;      // output divisor, minus one
constexpr uint32_t SYSCTL_PLLFREQ1_Q_S = 8;

constexpr uint32_t SYSCTL_PLLSTAT_LOCK = 1u << 0;         // PLL locked

constexpr uint32_t SYSCTL_RCGCGPIO_R0 = 1u << 0;          // GPIO port A clock
constexpr uint32_t SYSCTL_RCGCGPIO_R9 = 1u << 9;          // GPIO port K clock
constexpr uint32_t SYSCTL_RCGCGPIO_R12 = 1u << 12;        // GPIO port N clock

// ---------------------------------------------------------------------------
// GPIO port
// ---------------------------------------------------------------------------
struct GpioRegs {
  // 0x000 data, address-masked: DATA[mask] reads and writes only the pins in mask
  volatile uint32_t DATA[256];
  volatile uint32_t DIR;          // 0x400 direction: 1 = output
  volatile uint32_t IS;           // 0x404 interrupt sense: 1 = level, 0 = edge
  volatile uint32_t IBE;          // 0x408 interrupt on both edges
  volatile uint32_t IEV;          // 0x40C interrupt event: 1 = rising edge or high level
  volatile uint32_t IM;           // 0x410 interrupt mask: 1 = pin's interrupt sent to the NVIC
  volatile uint32_t RIS;          // 0x414 raw interrupt status
  volatile uint32_t MIS;          // 0x418 masked interrupt status
  volatile uint32_t ICR;          // 0x41C interrupt clear: write 1 to clear an edge
  volatile uint32_t AFSEL;        // 0x420 alternate function select
  uint32_t reserved1[(0x500 - 0x424) / 4];
  volatile uint32_t DR2R;         // 0x500 2-mA drive select
  volatile uint32_t DR4R;         // 0x504 4-mA drive select
  volatile uint32_t DR8R;         // 0x508 8-mA drive select
  volatile uint32_t ODR;          // 0x50C open drain select
  volatile uint32_t PUR;          // 0x510 pull-up select
  volatile uint32_t PDR;          // 0x514 pull-down select
  uint32_t reserved2;             // 0x518 SLR: slew rate, 8-mA drive only
  volatile uint32_t DEN;          // 0x51C digital enable
  uint32_t reserved3[(0x528 - 0x520) / 4];  // LOCK, CR: commit protection of NMI/JTAG pins
  volatile uint32_t AMSEL;        // 0x528 analog mode select
  volatile uint32_t PCTL;         // 0x52C port control: a 4-bit function field per pin
  uint32_t reserved4[(0x53C - 0x530) / 4];  // ADCCTL, DMACTL, SI: triggers and sleep, not used
  volatile uint32_t DR12R;        // 0x53C 12-mA drive select (with DR8R)
};
static_assert(offsetof(GpioRegs, DATA) == 0x000);
static_assert(offsetof(GpioRegs, DIR) == 0x400);
static_assert(offsetof(GpioRegs, IS) == 0x404);
static_assert(offsetof(GpioRegs, ICR) == 0x41C);
static_assert(offsetof(GpioRegs, AFSEL) == 0x420);
static_assert(offsetof(GpioRegs, DR2R) == 0x500);
static_assert(offsetof(GpioRegs, DR4R) == 0x504);
static_assert(offsetof(GpioRegs, DR8R) == 0x508);
static_assert(offsetof(GpioRegs, ODR) == 0x50C);
static_assert(offsetof(GpioRegs, PUR) == 0x510);
static_assert(offsetof(GpioRegs, PDR) == 0x514);
static_assert(offsetof(GpioRegs, DEN) == 0x51C);
static_assert(offsetof(GpioRegs, AMSEL) == 0x528);
static_assert(offsetof(GpioRegs, PCTL) == 0x52C);
static_assert(offsetof(GpioRegs, DR12R) == 0x53C);

constexpr uint32_t GPIO_PCTL_PMC_M = 0xFu;                // one pin's function field (pin n at 4n)

// Pin masks: bit n is pin n of a port.
constexpr uint8_t GPIO_PIN_0 = 1u << 0;
constexpr uint8_t GPIO_PIN_1 = 1u << 1;
constexpr uint8_t GPIO_PIN_2 = 1u << 2;
constexpr uint8_t GPIO_PIN_3 = 1u << 3;
constexpr uint8_t GPIO_PIN_4 = 1u << 4;
constexpr uint8_t GPIO_PIN_5 = 1u << 5;
constexpr uint8_t GPIO_PIN_6 = 1u << 6;
constexpr uint8_t GPIO_PIN_7 = 1u << 7;
constexpr uint8_t GPIO_PIN_ALL = 0xFF;

// Ports A-H and J on the APB apertures, K-Q on the AHB ones (their only bus).
static GpioRegs *const GPIO_PORTA = reinterpret_cast<GpioRegs *>(0x40004000);
static GpioRegs *const GPIO_PORTB = reinterpret_cast<GpioRegs *>(0x40005000);
static GpioRegs *const GPIO_PORTC = reinterpret_cast<GpioRegs *>(0x40006000);
static GpioRegs *const GPIO_PORTD = reinterpret_cast<GpioRegs *>(0x40007000);
static GpioRegs *const GPIO_PORTE = reinterpret_cast<GpioRegs *>(0x40024000);
static GpioRegs *const GPIO_PORTF = reinterpret_cast<GpioRegs *>(0x40025000);
static GpioRegs *const GPIO_PORTG = reinterpret_cast<GpioRegs *>(0x40026000);
static GpioRegs *const GPIO_PORTH = reinterpret_cast<GpioRegs *>(0x40027000);
static GpioRegs *const GPIO_PORTJ = reinterpret_cast<GpioRegs *>(0x4003D000);
static GpioRegs *const GPIO_PORTK = reinterpret_cast<GpioRegs *>(0x40061000);
static GpioRegs *const GPIO_PORTL = reinterpret_cast<GpioRegs *>(0x40062000);
static GpioRegs *const GPIO_PORTM = reinterpret_cast<GpioRegs *>(0x40063000);
static GpioRegs *const GPIO_PORTN = reinterpret_cast<GpioRegs *>(0x40064000);
static GpioRegs *const GPIO_PORTP = reinterpret_cast<GpioRegs *>(0x40065000);
static GpioRegs *const GPIO_PORTQ = reinterpret_cast<GpioRegs *>(0x40066000);

// ---------------------------------------------------------------------------
// UART
// ---------------------------------------------------------------------------
struct UartRegs {
  volatile uint32_t DR;           // 0x000 data: character in 7:0, its receive errors in 11:8
  volatile uint32_t RSR;          // 0x004 receive status; ECR, error clear, on write
  uint32_t reserved0[(0x018 - 0x008) / 4];
  volatile uint32_t FR;           // 0x018 flags
  uint32_t reserved1[(0x024 - 0x01C) / 4];  // 0x020 ILPR: IrDA, not used
  volatile uint32_t IBRD;         // 0x024 baud-rate divisor, integer part
  volatile uint32_t FBRD;         // 0x028 baud-rate divisor, fraction in 1/64
  volatile uint32_t LCRH;         // 0x02C line control; writing it latches IBRD and FBRD
  volatile uint32_t CTL;          // 0x030 control
  volatile uint32_t IFLS;         // 0x034 interrupt FIFO level select
  volatile uint32_t IM;           // 0x038 interrupt mask: 1 = source enabled
  volatile uint32_t RIS;          // 0x03C raw interrupt status
  volatile uint32_t MIS;          // 0x040 masked interrupt status
  volatile uint32_t ICR;          // 0x044 interrupt clear: write 1 to clear
  uint32_t reserved2[(0xFC0 - 0x048) / 4];  // DMA, 9-bit mode: not used
  volatile uint32_t PP;           // 0xFC0 peripheral properties
  uint32_t reserved3;
  volatile uint32_t CC;           // 0xFC8 clock configuration
};
static_assert(offsetof(UartRegs, DR) == 0x000);
static_assert(offsetof(UartRegs, RSR) == 0x004);
static_assert(offsetof(UartRegs, FR) == 0x018);
static_assert(offsetof(UartRegs, IBRD) == 0x024);
static_assert(offsetof(UartRegs, FBRD) == 0x028);
static_assert(offsetof(UartRegs, LCRH) == 0x02C);
static_assert(offsetof(UartRegs, CTL) == 0x030);
static_assert(offsetof(UartRegs, IFLS) == 0x034);
static_assert(offsetof(UartRegs, IM) == 0x038);
static_assert(offsetof(UartRegs, RIS) == 0x03C);
static_assert(offsetof(UartRegs, MIS) == 0x040);
static_assert(offsetof(UartRegs, ICR) == 0x044);
static_assert(offsetof(UartRegs, PP) == 0xFC0);
static_assert(offsetof(UartRegs, CC) == 0xFC8);

constexpr uint32_t UART_FR_BUSY = 1u << 3;                // transmitting, or transmit FIFO not empty
constexpr uint32_t UART_FR_RXFE = 1u << 4;                // receive FIFO empty
constexpr uint32_t UART_FR_TXFF = 1u << 5;                // transmit FIFO full
constexpr uint32_t UART_FR_RXFF = 1u << 6;                // receive FIFO full
constexpr uint32_t UART_FR_TXFE = 1u << 7;                // transmit FIFO empty

constexpr uint32_t UART_LCRH_FEN = 1u << 4;               // FIFOs enabled
constexpr uint32_t UART_LCRH_WLEN_M = 0x3u << 5;          // word length, minus five
constexpr uint32_t UART_LCRH_WLEN_S = 5;
constexpr uint32_t UART_LCRH_WLEN_8 = 0x3u << 5;          // 8 data bits

constexpr uint32_t UART_CTL_UARTEN = 1u << 0;             // UART enabled
constexpr uint32_t UART_CTL_EOT = 1u << 4;                // TXRIS when the last bit has left, not at a FIFO level
constexpr uint32_t UART_CTL_TXE = 1u << 8;                // transmitter enabled
constexpr uint32_t UART_CTL_RXE = 1u << 9;                // receiver enabled

// Interrupt sources, same bits in IM, RIS, MIS and ICR.
constexpr uint32_t UART_IM_RXIM = 1u << 4;                // receive
constexpr uint32_t UART_IM_TXIM = 1u << 5;                // transmit
constexpr uint32_t UART_IM_RTIM = 1u << 6;                // receive timeout
constexpr uint32_t UART_IM_FEIM = 1u << 7;                // framing error
constexpr uint32_t UART_IM_ALL = 0x00031FFFu;             // every source of IM, RIS, MIS, ICR

// UART0 at 0x4000C000; each further UART one 4-KiB block above it.
constexpr uint32_t UART_COUNT = 8;
constexpr uintptr_t UART0_BASE = 0x4000C000;
constexpr uintptr_t UART_BLOCK_SIZE = 0x1000;
inline UartRegs *uartRegs(uint32_t n) {
  return reinterpret_cast<UartRegs *>(UART0_BASE + n * UART_BLOCK_SIZE);
}
static UartRegs *const UART0 = reinterpret_cast<UartRegs *>(UART0_BASE);
static UartRegs *const UART2 = reinterpret_cast<UartRegs *>(UART0_BASE + 2 * UART_BLOCK_SIZE);

// ---------------------------------------------------------------------------
// Cortex-M4 system control space: NVIC and system control block
// ---------------------------------------------------------------------------
struct ScsRegs {
  uint32_t reserved0[0x100 / 4];
  volatile uint32_t EN[8];        // 0x100 interrupt set-enable EN0-EN7: write 1 to enable
  uint32_t reserved1[(0xD88 - 0x120) / 4];
  volatile uint32_t CPACR;        // 0xD88 coprocessor access control
};
static_assert(offsetof(ScsRegs, EN) == 0x100);
static_assert(offsetof(ScsRegs, CPACR) == 0xD88);

constexpr uint32_t SCS_CPACR_CP10_M = 0x3u << 20;         // FPU (CP10) access: 3 = full
constexpr uint32_t SCS_CPACR_CP11_M = 0x3u << 22;         // FPU (CP11) access: 3 = full

// Exception numbers: 0-15 are the core's, device interrupts start at 16.
constexpr uint32_t FIRST_DEVICE_EXCEPTION = 16;
constexpr uint32_t VECTOR_COUNT = 130;                    // stack pointer slot + 129 vectors

static SysCtlRegs *const SYSCTL = reinterpret_cast<SysCtlRegs *>(0x400FE000);
static ScsRegs *const SCS = reinterpret_cast<ScsRegs *>(0xE000E000);
