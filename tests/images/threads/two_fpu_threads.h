// Two threads on the process stack, unprivileged, switched by PendSV, which
// SysTick pends every millisecond (the 16 MHz PIOSC after reset, STRELOAD
// 15999). Included by context_switch_lazy.cpp and context_switch_eager.cpp
// with LAZY_STACKING 1 or 0: FPCCR.LSPEN as it is at reset, or cleared so
// that every entry from a thread with an FP context stacks S0-S15 and FPSCR
// at once.
//
// Each thread fills all 32 single-precision registers with values of its own
// (tag, pass number, register number), toggles its pin (thread A PN0,
// thread B PN1), spins, then checks every register: a mismatch counts in
// errorsA/errorsB. S0-S15 and FPSCR survive a switch only through the
// hardware's extended frame; S16-S31 through PendSV's own save, made only
// when EXC_RETURN says the frame is extended. The SysTick handler uses the
// FPU itself, on the main stack, every tick (elapsed += 1.0f).
//
// At tick kRecordTick (thread A running) the SysTick handler records in
// `seen`, before its first FP instruction: FPCCR, FPCAR, PSP and its
// EXC_RETURN; and FPCCR again after it.
#pragma once

#include "common/core_registers.h"
#include "common/image.h"

constexpr uint32_t kReload = 15999;      // 1 ms at 16 MHz
constexpr uint32_t kRecordTick = 3;
constexpr uint32_t kStackWords = 256;

struct Thread {
  uint32_t tag;
  volatile uint32_t *passes;
  volatile uint32_t *errors;
  volatile uint32_t *pin;  // the masked data address of its pin alone
  uint32_t bit;
};

extern "C" {
volatile uint32_t ticks, switches, passesA, passesB, errorsA, errorsB;
volatile float elapsed;
volatile uint32_t seen[5];  // FPCCR, FPCAR, PSP, EXC_RETURN, FPCCR after an FP instruction
uint32_t current;           // 0: thread A, 1: thread B
uint32_t savedSp[2];        // each thread's PSP while switched out
alignas(8) uint32_t stackA[kStackWords];
alignas(8) uint32_t stackB[kStackWords];
const Thread threadA = {0xA, &passesA, &errorsA, &GPIO_PORTN->DATA[GPIO_PIN_0], GPIO_PIN_0};
const Thread threadB = {0xB, &passesB, &errorsB, &GPIO_PORTN->DATA[GPIO_PIN_1], GPIO_PIN_1};
void runThread(const Thread *thread);
void startThreadB(void);
}

#define FILL(n) "vmov s" #n ", r1\n adds r1, r1, #1\n"
#define CHECK(n) "vmov r2, s" #n "\n cmp r2, r1\n it ne\n addne r4, r4, #1\n adds r1, r1, #1\n"
#define EACH_S(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) \
  X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31)

// r6 tag, r7 &passes, r8 &errors, r9 the pin's data address, r10 its bit.
__attribute__((naked, noreturn)) void runThread(const Thread *) {
  __asm volatile(
      "ldm r0, {r6-r10}\n"
      "1: ldr r0, [r7]\n"
      "lsl r0, r0, #8\n"
      "orr r0, r0, r6, lsl #28\n"
      "mov r1, r0\n"
      EACH_S(FILL)
      "ldr r2, [r9]\n"
      "eor r2, r2, r10\n"
      "str r2, [r9]\n"
      "movw r3, #4000\n"
      "2: subs r3, r3, #1\n"
      "bne 2b\n"
      "mov r1, r0\n"
      "movs r4, #0\n"
      EACH_S(CHECK)
      "ldr r2, [r8]\n"
      "add r2, r2, r4\n"
      "str r2, [r8]\n"
      "ldr r2, [r7]\n"
      "adds r2, r2, #1\n"
      "str r2, [r7]\n"
      "b 1b\n");
}

void startThreadB(void) { runThread(&threadB); }

// Saves the outgoing thread's R4-R11, EXC_RETURN and, with an extended
// frame, S16-S31 on its process stack; restores the other's.
extern "C" __attribute__((naked)) void PendSV_Handler(void) {
  __asm volatile(
      "mrs r0, psp\n"
      "tst lr, #0x10\n"
      "it eq\n"
      "vstmdbeq r0!, {s16-s31}\n"
      "stmdb r0!, {r4-r11, lr}\n"
      "movw r3, #:lower16:savedSp\n"
      "movt r3, #:upper16:savedSp\n"
      "movw r1, #:lower16:current\n"
      "movt r1, #:upper16:current\n"
      "ldr r2, [r1]\n"
      "str r0, [r3, r2, lsl #2]\n"
      "eor r2, r2, #1\n"
      "str r2, [r1]\n"
      "ldr r0, [r3, r2, lsl #2]\n"
      "ldmia r0!, {r4-r11, lr}\n"
      "tst lr, #0x10\n"
      "it eq\n"
      "vldmiaeq r0!, {s16-s31}\n"
      "msr psp, r0\n"
      "movw r1, #:lower16:switches\n"
      "movt r1, #:upper16:switches\n"
      "ldr r2, [r1]\n"
      "adds r2, r2, #1\n"
      "str r2, [r1]\n"
      "bx lr\n");
}

// Out of line, so that no FP instruction (a constant's load) is scheduled
// before the handler has recorded FPCCR.
__attribute__((noinline)) static void countElapsed() { elapsed = elapsed + 1.0f; }

void SysTick_Handler(void) {
  uint32_t excReturn;
  __asm volatile("mov %0, lr" : "=r"(excReturn));
  const uint32_t tick = ticks + 1;
  ticks = tick;
  if (tick == kRecordTick) {
    seen[0] = FPU->FPCCR;
    seen[1] = FPU->FPCAR;
    uint32_t psp;
    __asm volatile("mrs %0, psp" : "=r"(psp));
    seen[2] = psp;
    seen[3] = excReturn;
  }
  countElapsed();
  if (tick == kRecordTick) seen[4] = FPU->FPCCR;
  SCB->ICSR = ICSR_PENDSVSET;
}

int main(void) {
  FPU->FPCCR = LAZY_STACKING ? FPCCR_ASPEN | FPCCR_LSPEN : FPCCR_ASPEN;
  enableClock(SYSCTL_MODULE_GPIO, 1u << GPIO_INDEX_N);
  GPIO_PORTN->DIR = GPIO_PIN_0 | GPIO_PIN_1;
  GPIO_PORTN->DEN = GPIO_PIN_0 | GPIO_PIN_1;
  SCB->SHPR3 = (0x40u << 24) | (0xE0u << 16);  // SysTick 0x40, PendSV lowest

  // Thread B's first frame: a basic hardware frame that returns to
  // startThreadB, below it R4-R11 and EXC_RETURN as PendSV saves them.
  uint32_t *frame = stackB + kStackWords - 8;
  frame[6] = reinterpret_cast<uint32_t>(&startThreadB);
  frame[7] = XPSR_T;
  uint32_t *saved = frame - 9;
  saved[8] = EXC_RETURN_THREAD_PSP;
  savedSp[1] = reinterpret_cast<uint32_t>(saved);

  SYSTICK->STRELOAD = kReload;
  SYSTICK->STCURRENT = 0;
  SYSTICK->STCTRL = STCTRL_ENABLE | STCTRL_INTEN | STCTRL_CLK_SRC;

  // Thread A: this code goes on as it, on the process stack, unprivileged.
  __asm volatile(
      "msr psp, %0\n"
      "msr control, %1\n"
      "isb\n" ::"r"(stackA + kStackWords),
      "r"(CONTROL_SPSEL | CONTROL_NPRIV)
      : "memory");
  runThread(&threadA);
}
