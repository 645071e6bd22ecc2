#include "fp_machine.h"

#include <cstdio>
#include <cstring>

namespace tm4c::lockstep {

namespace {

void line(std::string& out, const char* name, uint32_t before, uint32_t model, uint32_t reference) {
  char text[96];
  std::snprintf(text, sizeof text, "  %-6s %08x  %08x %08x%s\n", name, before, model, reference,
                model != reference ? "  <--" : "");
  out += text;
}

uint32_t word(const std::array<uint8_t, kRamWindow>& ram, uint32_t offset) {
  uint32_t w;
  std::memcpy(&w, &ram[offset], 4);
  return w;
}

}  // namespace

std::string describeDifference(const FpMachine& before, const FpMachine& model, const FpMachine& reference) {
  std::string out = "         before    model    Unicorn\n";
  char name[16];
  for (unsigned i = 0; i < 15; ++i) {
    std::snprintf(name, sizeof name, "r%u", i);
    line(out, name, before.r[i], model.r[i], reference.r[i]);
  }
  line(out, "nzcv", before.nzcv, model.nzcv, reference.nzcv);
  for (unsigned i = 0; i < 32; ++i) {
    std::snprintf(name, sizeof name, "s%u", i);
    line(out, name, before.fp.s[i], model.fp.s[i], reference.fp.s[i]);
  }
  line(out, "fpscr", before.fp.fpscr, model.fp.fpscr, reference.fp.fpscr);
  for (uint32_t offset = 0; offset < kRamWindow; offset += 4) {
    if (word(model.ram, offset) == word(reference.ram, offset)) continue;
    std::snprintf(name, sizeof name, "@%03x", offset);
    line(out, name, word(before.ram, offset), word(model.ram, offset), word(reference.ram, offset));
  }
  return out;
}

}  // namespace tm4c::lockstep
