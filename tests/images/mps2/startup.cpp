// Start-up on QEMU's mps2-an386: vector table, FPU access, .bss, main, and
// the end of the run through semihosting (QEMU given -semihosting-config
// enable=on,target=native).
#include <stdint.h>

#include "mps2/semihosting.h"

extern "C" {

extern uint32_t __stack_top[];  // linker script
extern uint32_t __bss_start[];
extern uint32_t __bss_end[];

int main(void);
void Reset_Handler(void);
void Fault_Handler(void);

}  // extern "C"

namespace {

// The system control block's coprocessor access control: full access to
// CP10 and CP11, the FPU.
volatile uint32_t *const CPACR = reinterpret_cast<volatile uint32_t *>(0xE000ED88);
constexpr uint32_t CPACR_CP10_CP11_FULL = 0xFu << 20;

constexpr unsigned kCoreVectors = 16;
using Handler = void (*)(void);
struct VectorTable {
  uint32_t *stackTop;
  Handler handlers[kCoreVectors - 1];
};

}  // namespace

extern "C" {

__attribute__((section(".vectors"), used)) const VectorTable vectors = {
    __stack_top,
    {Reset_Handler, Fault_Handler, Fault_Handler, Fault_Handler, Fault_Handler, Fault_Handler, nullptr, nullptr,
     nullptr, nullptr, Fault_Handler, Fault_Handler, nullptr, Fault_Handler, Fault_Handler}};

void Fault_Handler(void) { semihosting::exit(false); }

__attribute__((optimize("no-tree-loop-distribute-patterns"))) void Reset_Handler(void) {
  *CPACR |= CPACR_CP10_CP11_FULL;
  __asm volatile("dsb\n isb" ::: "memory");
  for (uint32_t *p = __bss_start; p < __bss_end;) *p++ = 0;
  semihosting::exit(main() == 0);
}

}  // extern "C"
