// Register blocks the test images use beyond the fixture's
// (firmware/hw/tm4c1294ncpdt.h): laid out at the datasheet offsets, checked
// below, bits by their datasheet mnemonics.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Word index of a peripheral class in the system control's PP, RCGC and PR
// blocks (RCGCTIMER is RCGC[SYSCTL_MODULE_TIMER]); bit n is instance n.
constexpr uint32_t SYSCTL_MODULE_TIMER = 1;
constexpr uint32_t SYSCTL_MODULE_GPIO = 2;
constexpr uint32_t SYSCTL_MODULE_UART = 6;

// GPIO port indices in the gating words.
constexpr uint32_t GPIO_INDEX_A = 0;
constexpr uint32_t GPIO_INDEX_J = 8;
constexpr uint32_t GPIO_INDEX_K = 9;
constexpr uint32_t GPIO_INDEX_N = 12;
