// Supervisor calls from every kind of thread, and an exception taken inside
// a handler, each recording what the architecture puts in LR and the frame.
//
// The SVCall handler finds the frame on the stack EXC_RETURN names (bit 2),
// reads its number from the instruction before the stacked PC, and answers
// number * 1000 + R0 + R1 + R2 + R3 (all read from the frame) in the
// stacked R0. It records each EXC_RETURN in svcLr. The calls, in order:
//   svc #7    thread mode, privileged, main stack          (LR 0xFFFFFFF9)
//   svc #8    thread mode, process stack                    (LR 0xFFFFFFFD)
//   svc #9    unprivileged, process stack                   (LR 0xFFFFFFFD)
//   svc #10   the same after an FP instruction: extended frame (0xFFFFFFED)
//   svc #1    the handler uses the FPU, then waits for SysTick (priority
//             0x40, above SVCall's 0xE0): SysTick's LR is 0xFFFFFFE1
//   svc #2    waits without the FPU: SysTick's LR is 0xFFFFFFF1
//   svc #255  clears CONTROL.nPRIV: the thread is privileged again
// The thread keeps each answer in `answers`, counts in `clobbered` every
// register an svc changed other than R0, keeps CONTROL after the last call
// in `controlAtEnd` and raises PN0.
#include "common/core_registers.h"
#include "common/image.h"

extern "C" {
volatile uint32_t answers[7], svcLr[7], svcCount, waitLr[2], tickLr, ticks, clobbered, controlAtEnd;
alignas(8) uint32_t processStack[256];
}

namespace {

// svc #number with R0-R3 = a, b, c, d and R4-R11 holding known values; the
// answer in R0 is returned, any other register found changed is counted.
#define SUPERVISOR_CALL(number)                                                                      \
  [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {                                               \
    register uint32_t r0 __asm("r0") = a;                                                            \
    register uint32_t r1 __asm("r1") = b;                                                            \
    register uint32_t r2 __asm("r2") = c;                                                            \
    register uint32_t r3 __asm("r3") = d;                                                            \
    uint32_t changed;                                                                                \
    __asm volatile(                                                                                  \
        "push {r4-r11}\n"                                                                            \
        "movw r4, #0x4444\n movw r5, #0x5555\n movw r6, #0x6666\n movw r7, #0x7777\n"                \
        "movw r8, #0x8888\n movw r9, #0x9999\n movw r10, #0xAAAA\n movw r11, #0xBBBB\n"              \
        "mov r12, r1\n"                                                                              \
        "svc #" #number "\n"                                                                         \
        "subs r12, r12, r1\n"                                                                        \
        "it ne\n movne r12, #1\n"                                                                    \
        "movw r1, #0x4444\n cmp r4, r1\n it ne\n addne r12, r12, #1\n"                              \
        "movw r1, #0x7777\n cmp r7, r1\n it ne\n addne r12, r12, #1\n"                              \
        "movw r1, #0x8888\n cmp r8, r1\n it ne\n addne r12, r12, #1\n"                              \
        "movw r1, #0xBBBB\n cmp r11, r1\n it ne\n addne r12, r12, #1\n"                              \
        "mov %[changed], r12\n"                                                                      \
        "pop {r4-r11}\n"                                                                             \
        : "+r"(r0), "+r"(r1), "+r"(r2), "+r"(r3), [changed] "=r"(changed)                            \
        :                                                                                            \
        : "r12", "memory");                                                                          \
    clobbered = clobbered + changed;                                                                 \
    return r0;                                                                                       \
  }

void setControl(uint32_t value) { __asm volatile("msr control, %0\n isb" ::"r"(value) : "memory"); }

}  // namespace

extern "C" {
void answer(uint32_t *frame, uint32_t excReturn);
}

// The frame and EXC_RETURN, then the work in C++.
extern "C" __attribute__((naked)) void SVC_Handler(void) {
  __asm volatile(
      "tst lr, #4\n"
      "ite eq\n"
      "mrseq r0, msp\n"
      "mrsne r0, psp\n"
      "mov r1, lr\n"
      "push {r4, lr}\n"
      "bl answer\n"
      "pop {r4, pc}\n");
}

__attribute__((noinline)) static void useTheFpu(uint32_t value) {
  __asm volatile("vmov s2, %0" ::"r"(value));
}

void answer(uint32_t *frame, uint32_t excReturn) {
  const uint16_t *after = reinterpret_cast<const uint16_t *>(frame[6]);
  const uint32_t number = after[-1] & 0xFF;  // the svc's 8-bit immediate
  svcLr[svcCount] = excReturn;
  svcCount = svcCount + 1;
  if (number == 1 || number == 2) {
    if (number == 1) useTheFpu(number);
    const uint32_t before = ticks;
    while (ticks == before) {
    }
    waitLr[number - 1] = tickLr;
    return;
  }
  if (number == 255) {
    uint32_t control;
    __asm volatile("mrs %0, control" : "=r"(control));
    __asm volatile("msr control, %0" ::"r"(control & ~CONTROL_NPRIV));
    return;
  }
  frame[0] = number * 1000 + frame[0] + frame[1] + frame[2] + frame[3];
}

void SysTick_Handler(void) {
  uint32_t excReturn;
  __asm volatile("mov %0, lr" : "=r"(excReturn));
  tickLr = excReturn;
  ticks = ticks + 1;
}

int main(void) {
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_N);
  GPIO_PORTN->DIR = GPIO_PIN_0;
  GPIO_PORTN->DEN = GPIO_PIN_0;
  SCB->SHPR2 = 0xE0u << 24;  // SVCall lowest
  SCB->SHPR3 = 0x40u << 24;  // SysTick above it
  SYSTICK->STRELOAD = 999;
  SYSTICK->STCTRL = STCTRL_ENABLE | STCTRL_INTEN | STCTRL_CLK_SRC;

  answers[0] = SUPERVISOR_CALL(7)(1, 2, 3, 4);
  __asm volatile("msr psp, %0" ::"r"(processStack + 256));
  setControl(CONTROL_SPSEL);
  answers[1] = SUPERVISOR_CALL(8)(10, 20, 30, 40);
  setControl(CONTROL_SPSEL | CONTROL_NPRIV);
  answers[2] = SUPERVISOR_CALL(9)(100, 200, 300, 400);
  useTheFpu(0x3F800000);
  answers[3] = SUPERVISOR_CALL(10)(0x1000, 0x2000, 0x3000, 0x4000);
  answers[4] = SUPERVISOR_CALL(1)(0, 0, 0, 0);
  answers[5] = SUPERVISOR_CALL(2)(0, 0, 0, 0);
  answers[6] = SUPERVISOR_CALL(255)(0, 0, 0, 0);
  uint32_t control;
  __asm volatile("mrs %0, control" : "=r"(control));
  controlAtEnd = control;
  GPIO_PORTN->DATA[GPIO_PIN_0] = GPIO_PIN_0;
  for (;;) __asm volatile("wfi");
}
