// ARM semihosting calls (BKPT 0xAB, the operation in R0, its argument in
// R1), as QEMU serves them to the image.
#pragma once

#include <stdint.h>

namespace semihosting {

constexpr uint32_t SYS_WRITE0 = 0x04;  // a NUL-terminated string to the host's console
constexpr uint32_t SYS_EXIT = 0x18;    // the end of the run, R1 the reason
constexpr uint32_t ADP_STOPPED_APPLICATION_EXIT = 0x20026;
constexpr uint32_t ADP_STOPPED_RUN_TIME_ERROR = 0x20023;

inline void call(uint32_t operation, uint32_t argument) {
  register uint32_t r0 __asm("r0") = operation;
  register uint32_t r1 __asm("r1") = argument;
  __asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
}

inline void write(const char *text) { call(SYS_WRITE0, reinterpret_cast<uint32_t>(text)); }

[[noreturn]] inline void exit(bool success) {
  call(SYS_EXIT, success ? ADP_STOPPED_APPLICATION_EXIT : ADP_STOPPED_RUN_TIME_ERROR);
  for (;;) {
  }
}

}  // namespace semihosting
