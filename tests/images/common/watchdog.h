// The watchdog timers, the reset cause and the system reset request, as the
// test images use them: laid out at the datasheet offsets, bits by their
// datasheet mnemonics.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct WatchdogRegs {
  volatile uint32_t LOAD;   // 0x000 load: writing it loads the counter
  volatile uint32_t VALUE;  // 0x004 current count
  volatile uint32_t CTL;    // 0x008 control
  volatile uint32_t ICR;    // 0x00C interrupt clear: any write clears and reloads
  volatile uint32_t RIS;    // 0x010 raw interrupt status
  volatile uint32_t MIS;    // 0x014 masked interrupt status
  uint32_t reserved0[(0xC00 - 0x018) / 4];
  volatile uint32_t LOCK;   // 0xC00 lock: 0x1ACCE551 unlocks, reads 1 while locked
};
static_assert(offsetof(WatchdogRegs, RIS) == 0x010);
static_assert(offsetof(WatchdogRegs, LOCK) == 0xC00);

constexpr uint32_t WDT_CTL_INTEN = 1u << 0;  // interrupt at the first time-out; starts the counter
constexpr uint32_t WDT_CTL_RESEN = 1u << 1;  // reset at the second time-out
constexpr uint32_t WDT_CTL_WRC = 1u << 31;   // Watchdog 1: the last write has completed
constexpr uint32_t WDT_LOCK_UNLOCK = 0x1ACCE551;

constexpr uint32_t SYSCTL_MODULE_WD = 0;  // RCGCWD: RCGC[SYSCTL_MODULE_WD], bit n = watchdog n

static WatchdogRegs *const WATCHDOG0 = reinterpret_cast<WatchdogRegs *>(0x40000000);
static WatchdogRegs *const WATCHDOG1 = reinterpret_cast<WatchdogRegs *>(0x40001000);

// System control's reset cause: sticky across software and watchdog resets,
// cleared by writing 0.
static volatile uint32_t *const SYSCTL_RESC = reinterpret_cast<volatile uint32_t *>(0x400FE05C);
constexpr uint32_t SYSCTL_RESC_POR = 1u << 1;   // power-on reset
constexpr uint32_t SYSCTL_RESC_WDT0 = 1u << 3;  // Watchdog 0 reset
constexpr uint32_t SYSCTL_RESC_SW = 1u << 4;    // software reset (AIRCR.SYSRESETREQ)

// AIRCR: a write needs the key in bits 31:16.
constexpr uint32_t AIRCR_VECTKEY = 0x05FAu << 16;
constexpr uint32_t AIRCR_SYSRESETREQ = 1u << 2;

// NVIC interrupt clear-enable DIS0-DIS3 (0xE000E180): write 1 to disable.
static volatile uint32_t *const NVIC_DIS = reinterpret_cast<volatile uint32_t *>(0xE000E180);
