// Vector table and the exception handlers for the TM4C1294NCPDT. Reset hands
// over to the runtime start-up (_c_int00_noargs); faults and any interrupt
// other than UART0 stop in an endless loop.
#include <stdint.h>

#include "driverlib/interrupt.h"
#include "hw/tm4c1294ncpdt.h"

extern "C" {

extern uint32_t __stack_top[];   // top of the main stack (linker script)

void ResetISR(void);
void NmiSR(void);
void FaultISR(void);
void IntDefaultHandler(void);
void UARTIntHandler(void);
void _c_int00_noargs(void);

}  // extern "C"

namespace {

// Exception numbers of the core's own vectors.
constexpr uint32_t RESET = 1;
constexpr uint32_t NMI = 2;
constexpr uint32_t HARD_FAULT = 3;
// Reserved by the core (7-10, 13) and by the part (84, 85, 90, 129): left 0.
constexpr uint32_t RESERVED[] = {7, 8, 9, 10, 13, 84, 85, 90, 129};

constexpr VectorTable buildVectorTable() {
  VectorTable table{__stack_top, {}};
  for (InterruptHandler &handler : table.handlers) {
    handler = IntDefaultHandler;
  }
  table.handlers[RESET - 1] = ResetISR;
  table.handlers[NMI - 1] = NmiSR;
  table.handlers[HARD_FAULT - 1] = FaultISR;
  table.handlers[INT_UART0 - 1] = UARTIntHandler;
  for (uint32_t reserved : RESERVED) {
    table.handlers[reserved - 1] = nullptr;
  }
  return table;
}

}  // namespace

extern "C" {

// The processor reads this from address 0 (section placed by the linker script).
__attribute__((section(".intvecs"), used)) extern const VectorTable g_pfnVectors =
    buildVectorTable();

__attribute__((naked)) void ResetISR(void) { __asm volatile("b _c_int00_noargs"); }

__attribute__((naked)) void NmiSR(void) { __asm volatile("b ."); }

__attribute__((naked)) void FaultISR(void) { __asm volatile("b ."); }

__attribute__((naked)) void IntDefaultHandler(void) { __asm volatile("b ."); }

}  // extern "C"
