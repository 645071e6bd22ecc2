// The Cortex-M4's own registers the test images use beyond the fixture's
// (SysTick, the system control block, the FPU's context control), laid out
// as the ARMv7-M architecture manual and the TM4C1294NCPDT datasheet place
// them, bits by their datasheet names.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct SysTickRegs {
  volatile uint32_t STCTRL;     // 0x010 control and status
  volatile uint32_t STRELOAD;   // 0x014 reload value
  volatile uint32_t STCURRENT;  // 0x018 current value: any write clears it and COUNT
};
static_assert(offsetof(SysTickRegs, STCURRENT) == 0x8);

constexpr uint32_t STCTRL_ENABLE = 1u << 0;    // counter enabled
constexpr uint32_t STCTRL_INTEN = 1u << 1;     // exception 15 at each 1-to-0 count
constexpr uint32_t STCTRL_CLK_SRC = 1u << 2;   // system clock (0: PIOSC/4)
constexpr uint32_t STCTRL_COUNT = 1u << 16;    // counted to 0 since last read

struct ScbRegs {
  volatile uint32_t ICSR;    // 0xD04 interrupt control and state
  volatile uint32_t VTOR;    // 0xD08
  volatile uint32_t AIRCR;   // 0xD0C
  volatile uint32_t SCR;     // 0xD10
  volatile uint32_t CCR;     // 0xD14 configuration and control
  volatile uint32_t SHPR1;   // 0xD18 MemManage, BusFault, UsageFault priorities
  volatile uint32_t SHPR2;   // 0xD1C SVCall priority in bits 31:24
  volatile uint32_t SHPR3;   // 0xD20 PendSV in bits 23:16, SysTick in 31:24
  volatile uint32_t SHCSR;   // 0xD24 system handler control and state
  volatile uint32_t CFSR;    // 0xD28 configurable fault status: write 1 to clear
  volatile uint32_t HFSR;    // 0xD2C hard fault status: write 1 to clear
  volatile uint32_t DFSR;    // 0xD30
  volatile uint32_t MMFAR;   // 0xD34 memory management fault address
  volatile uint32_t BFAR;    // 0xD38 bus fault address
};
static_assert(offsetof(ScbRegs, CFSR) == 0xD28 - 0xD04);
static_assert(offsetof(ScbRegs, BFAR) == 0xD38 - 0xD04);

constexpr uint32_t ICSR_PENDSVSET = 1u << 28;   // make PendSV pending
constexpr uint32_t SHCSR_MEMFAULTENA = 1u << 16;
constexpr uint32_t SHCSR_BUSFAULTENA = 1u << 17;
constexpr uint32_t SHCSR_USGFAULTENA = 1u << 18;

struct FpuContextRegs {
  volatile uint32_t FPCCR;   // 0xF34 floating-point context control
  volatile uint32_t FPCAR;   // 0xF38 address of the frame's S0 slot
  volatile uint32_t FPDSCR;  // 0xF3C default FPSCR of a new context
};
static_assert(offsetof(FpuContextRegs, FPCAR) == 0x4);

constexpr uint32_t FPCCR_LSPACT = 1u << 0;   // lazy state preservation pending
constexpr uint32_t FPCCR_USER = 1u << 1;     // the frame was allocated unprivileged
constexpr uint32_t FPCCR_THREAD = 1u << 3;   // ... in thread mode
constexpr uint32_t FPCCR_HFRDY = 1u << 4;    // ... where a hard fault could be pended
constexpr uint32_t FPCCR_LSPEN = 1u << 30;   // lazy state preservation
constexpr uint32_t FPCCR_ASPEN = 1u << 31;   // FP instructions set CONTROL.FPCA

// CONTROL and EXC_RETURN, as the architecture defines them.
constexpr uint32_t CONTROL_NPRIV = 1u << 0;  // thread mode unprivileged
constexpr uint32_t CONTROL_SPSEL = 1u << 1;  // thread mode on the process stack
constexpr uint32_t CONTROL_FPCA = 1u << 2;   // floating-point context active
constexpr uint32_t EXC_RETURN_THREAD_PSP = 0xFFFFFFFD;
constexpr uint32_t XPSR_T = 1u << 24;

static SysTickRegs *const SYSTICK = reinterpret_cast<SysTickRegs *>(0xE000E010);
static ScbRegs *const SCB = reinterpret_cast<ScbRegs *>(0xE000ED04);
static FpuContextRegs *const FPU = reinterpret_cast<FpuContextRegs *>(0xE000EF34);
