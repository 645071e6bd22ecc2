#include "system_registers.h"

#include <algorithm>
#include <cstring>

namespace tm4c {

namespace {

struct Range {
  uint32_t first, last;  // inclusive
  const char* name;
};

// Single registers first, then the blocks that hold them.
constexpr Range kRegisters[] = {
    {0xE000E004, 0xE000E007, "ICTR"},
    {0xE000E008, 0xE000E00B, "ACTLR"},
    {0xE000E010, 0xE000E013, "SysTick control"},
    {0xE000E014, 0xE000E017, "SysTick reload value"},
    {0xE000E018, 0xE000E01B, "SysTick current value"},
    {0xE000E01C, 0xE000E01F, "SysTick calibration"},
    {0xE000ED00, 0xE000ED03, "SCB CPUID"},
    {0xE000ED04, 0xE000ED07, "SCB ICSR"},
    {0xE000ED08, 0xE000ED0B, "SCB VTOR"},
    {0xE000ED0C, 0xE000ED0F, "SCB AIRCR"},
    {0xE000ED10, 0xE000ED13, "SCB SCR"},
    {0xE000ED14, 0xE000ED17, "SCB CCR"},
    {0xE000ED3C, 0xE000ED3F, "SCB AFSR"},
    {0xE000ED88, 0xE000ED8B, "SCB CPACR"},
    {0xE000ED90, 0xE000ED93, "MPU TYPE"},
    {0xE000ED94, 0xE000ED97, "MPU CTRL"},
    {0xE000ED98, 0xE000ED9B, "MPU RNR"},
    {0xE000ED9C, 0xE000ED9F, "MPU RBAR"},
    {0xE000EDA0, 0xE000EDA3, "MPU RASR"},
    {0xE000EF00, 0xE000EF03, "NVIC STIR"},
    {0xE000EF34, 0xE000EF37, "FPU FPCCR"},
    {0xE000EF38, 0xE000EF3B, "FPU FPCAR"},
    {0xE000EF3C, 0xE000EF3F, "FPU FPDSCR"},
};

constexpr Range kBlocks[] = {
    {0xE0000000, 0xE0000FFF, "ITM"},
    {0xE0001000, 0xE0001FFF, "DWT"},
    {0xE0002000, 0xE0002FFF, "FPB"},
    {0xE000E010, 0xE000E0FF, "SysTick"},
    {0xE000E100, 0xE000ECFF, "NVIC"},
    {0xE000ED00, 0xE000ED8F, "SCB"},
    {0xE000ED90, 0xE000EDEF, "MPU"},
    {0xE000EDF0, 0xE000EEFF, "core debug"},
    {0xE000EF00, 0xE000EF2F, "NVIC"},
    {0xE000EF30, 0xE000EF4F, "FPU"},
    {0xE000E000, 0xE000EFFF, "system control space"},
    {0xE0040000, 0xE0040FFF, "TPIU"},
    {0xE0000000, 0xE00FFFFF, "private peripheral bus"},
};

}  // namespace

const char* systemAddressName(uint32_t address) {
  for (const auto& r : kRegisters)
    if (address >= r.first && address <= r.last) return r.name;
  for (const auto& r : kBlocks)
    if (address >= r.first && address <= r.last) return r.name;
  return nullptr;
}

const char* describeSystemAddress(uint32_t address, char (&buffer)[kSystemAddressText]) {
  ReportText text;
  if (const char* name = systemAddressName(address)) {
    text << name << " (";
    text.hex(address, 8, true) << ")";
  } else {
    text.hex(address, 8, false);
  }
  const size_t length = std::min(std::strlen(text.c_str()), sizeof buffer - 1);
  std::memcpy(buffer, text.c_str(), length);
  buffer[length] = '\0';
  return buffer;
}

ReportText& ReportText::operator<<(const char* text) {
  while (*text && size_ + 1 < sizeof text_) text_[size_++] = *text++;
  text_[size_] = '\0';
  return *this;
}

ReportText& ReportText::hex(uint32_t value, int digits, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[11] = "0x";
  int n = 8;
  while (n > digits && ((value >> (4 * (n - 1))) & 0xF) == 0) --n;
  for (int i = 0; i < n; ++i) buf[2 + i] = set[(value >> (4 * (n - 1 - i))) & 0xF];
  buf[2 + n] = '\0';
  return *this << buf;
}

}  // namespace tm4c
