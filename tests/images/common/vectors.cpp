// The test images' vector table: every handler weak, defaulting to
// Default_Handler; reset goes through the fixture's own start-up
// (firmware/runtime/boot.cpp: stack, FPU access, .data, .bss, main).
#include "common/handlers.h"
#include "hw/tm4c1294ncpdt.h"

extern "C" {

extern uint32_t __stack_top[];  // linker script
void _c_int00_noargs(void);
void ResetISR(void);

__attribute__((naked)) void ResetISR(void) { __asm volatile("b _c_int00_noargs"); }
__attribute__((naked)) void Default_Handler(void) { __asm volatile("b ."); }

#define TEST_IMAGE_WEAK_HANDLER(name, n) void name##_Handler(void) __attribute__((weak, nothrow, alias("Default_Handler")));
TEST_IMAGE_CORE_EXCEPTIONS(TEST_IMAGE_WEAK_HANDLER)
TEST_IMAGE_INTERRUPTS(TEST_IMAGE_WEAK_HANDLER)
#undef TEST_IMAGE_WEAK_HANDLER

}  // extern "C"

namespace {

using Handler = void (*)(void);

struct VectorTable {
  const void *initialStackPointer;
  Handler handlers[VECTOR_COUNT - 1];  // exception numbers 1 and up
};
static_assert(sizeof(VectorTable) == VECTOR_COUNT * 4, "vector table must be 130 words");

constexpr uint32_t RESET = 1;
constexpr uint32_t CORE_RESERVED[] = {7, 8, 9, 10, 13};

constexpr VectorTable buildVectorTable() {
  VectorTable table{__stack_top, {}};
  for (Handler &handler : table.handlers) handler = Default_Handler;
  table.handlers[RESET - 1] = ResetISR;
  for (uint32_t reserved : CORE_RESERVED) table.handlers[reserved - 1] = nullptr;
#define TEST_IMAGE_CORE_SLOT(name, n) table.handlers[(n) - 1] = name##_Handler;
#define TEST_IMAGE_IRQ_SLOT(name, n) table.handlers[FIRST_DEVICE_EXCEPTION + (n) - 1] = name##_Handler;
  TEST_IMAGE_CORE_EXCEPTIONS(TEST_IMAGE_CORE_SLOT)
  TEST_IMAGE_INTERRUPTS(TEST_IMAGE_IRQ_SLOT)
#undef TEST_IMAGE_CORE_SLOT
#undef TEST_IMAGE_IRQ_SLOT
  return table;
}

}  // namespace

extern "C" {
__attribute__((section(".intvecs"), used)) extern const VectorTable g_pfnVectors = buildVectorTable();
}
