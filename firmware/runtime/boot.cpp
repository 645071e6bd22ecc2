// Runtime start-up, entered from ResetISR: stack, floating-point unit,
// variables, then main.
#include <stdint.h>

#include "hw/tm4c1294ncpdt.h"

extern "C" {

// Linker script symbols.
extern uint32_t __stack_top[];
extern const uint32_t __data_load[];   // flash image of .data
extern uint32_t __data_start[];
extern uint32_t __data_end[];
extern uint32_t __bss_start[];
extern uint32_t __bss_end[];

int main(void);

// Hook run before the variables are initialised; returning 0 skips their
// initialisation. A board may supply its own.
__attribute__((weak)) int _system_pre_init(void) { return 1; }

// Written as plain loops; the optimisation attribute keeps GCC from turning
// them into memcpy/memset calls, which this image does not link.
__attribute__((noreturn, used, optimize("no-tree-loop-distribute-patterns")))
void _c_int00_runtime(void) {
  SCS->CPACR |= SCS_CPACR_CP10_M | SCS_CPACR_CP11_M;
  __asm volatile("dsb\n isb" ::: "memory");

  if (_system_pre_init() == 1) {
    const uint32_t *src = __data_load;
    for (uint32_t *dst = __data_start; dst < __data_end;) {
      *dst++ = *src++;
    }
    for (uint32_t *dst = __bss_start; dst < __bss_end;) {
      *dst++ = 0;
    }
  }
  main();
  for (;;) {
  }
}

// Entry from ResetISR: the stack pointer first, before any C++ code runs.
__attribute__((naked, noreturn)) void _c_int00_noargs(void) {
  __asm volatile(
      "movw r0, #:lower16:__stack_top\n"
      "movt r0, #:upper16:__stack_top\n"
      "msr msp, r0\n"
      "b _c_int00_runtime\n");
}

}  // extern "C"
