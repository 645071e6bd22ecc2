#include "encodings.h"

namespace tm4c::lockstep {

namespace {

bool isRegister(char c) { return std::string("dnmatuhbBxrvSC").find(c) != std::string::npos; }

int count(uint32_t list) { return __builtin_popcount(list); }

// Modified immediates with a zero byte in a repeating pattern are UNPREDICTABLE.
bool modifiedImmediateValid(const Fields& f) {
  const uint32_t imm12 = f['i'];
  const uint32_t pattern = (imm12 >> 8) & 3;
  return (imm12 >> 10) != 0 || pattern == 0 || (imm12 & 0xFF) != 0;
}

bool differentFromBase(const Fields& f) { return f['t'] != f['b']; }

}  // namespace

const std::vector<Encoding>& encodings() {
  using E = Encoding;
  static const std::vector<Encoding> table = {
      // 16-bit: shifts, add, subtract, move, compare.
      {"LSL/LSR/ASR imm", "000 oo iiiii mmm ddd", E::Plain, [](const Fields& f) { return f['o'] != 3; }},
      {"ADD/SUB reg, imm3", "00011 oo mmm nnn ddd"},
      {"MOV/CMP/ADD/SUB imm8", "001 oo ddd iiiiiiii"},
      {"data processing (register)", "010000 oooo mmm ddd"},
      {"ADD high", "010001 00 e mmmm eee", E::Plain, [](const Fields& f) { return f['e'] != 15 && f['e'] != 13; }},
      {"CMP high", "010001 01 e mmmm eee", E::Plain, [](const Fields& f) { return f['e'] != 15 && f['e'] != 13; }},
      {"MOV high", "010001 10 e mmmm eee", E::Plain, [](const Fields& f) { return f['e'] != 15 && f['e'] != 13; }},
      {"ADD SP, Rm", "010001 00 1 vvvv 101"},
      {"LDR literal", "01001 ttt iiiiiiii"},
      {"load/store register offset", "0101 ooo xxx bbb ttt"},
      {"STR/LDR imm5", "011 oo iiiii bbb ttt"},
      {"STRH/LDRH imm5", "1000 o iiiii bbb ttt"},
      {"STR/LDR SP", "1001 o ttt iiiiiiii"},
      {"ADR, ADD Rd SP", "1010 o ddd iiiiiiii"},
      {"ADD/SUB SP imm7", "1011 0000 o iiiiiii"},
      {"SXTH/SXTB/UXTH/UXTB", "1011 0010 oo mmm ddd"},
      {"REV/REV16/REVSH", "1011 1010 oo mmm ddd"},
      {"PUSH", "1011 010 l llllllll", E::Plain, [](const Fields& f) { return f['l'] != 0; }},
      {"POP", "1011 110 0 llllllll", E::Plain, [](const Fields& f) { return f['l'] != 0; }},
      {"STM", "11000 bbb llllllll", E::Plain, [](const Fields& f) { return f['l'] && !(f['l'] >> f['b'] & 1); }},
      {"LDM", "11001 bbb llllllll", E::Plain, [](const Fields& f) { return f['l'] != 0; }},
      {"NOP", "1011 1111 0000 0000"},
      // 16-bit: branches and traps.
      {"B<c>", "1101 cccc iiiiiiii", E::Branch},
      {"B", "11100 iiiiiiiiiii", E::Branch},
      {"CBZ/CBNZ", "1011 o0i1 iiiii nnn", E::Branch},
      {"BX/BLX", "010001 11 o rrrr 000", E::Branch},
      {"POP PC", "1011 110 1 llllllll", E::Branch},
      {"UDF", "1101 1110 iiiiiiii", E::Trap},
      {"SVC", "1101 1111 iiiiiiii", E::Trap},
      {"BKPT", "1011 1110 iiiiiiii", E::Trap},
      // 32-bit data processing.
      {"modified immediate", "11110 i 0 oooo s nnnn | 0 iii dddd iiiiiiii", E::Plain, modifiedImmediateValid},
      {"TST/TEQ/CMN/CMP imm", "11110 i 0 oooo 1 nnnn | 0 iii 1111 iiiiiiii", E::Plain,
       [](const Fields& f) { return modifiedImmediateValid(f) && (f['o'] == 0 || f['o'] == 4 || f['o'] == 8 || f['o'] == 13); }},
      {"MOV/MVN imm", "11110 i 0 001 o s 1111 | 0 iii dddd iiiiiiii", E::Plain, modifiedImmediateValid},
      {"shifted register", "11101 01 oooo s nnnn | 0 iii dddd ii tt mmmm", E::Plain,
       [](const Fields& f) { return f['o'] != 6 || f['s'] == 0; }},
      {"TST/TEQ/CMN/CMP reg", "11101 01 oooo 1 nnnn | 0 iii 1111 ii tt mmmm", E::Plain,
       [](const Fields& f) { return f['o'] == 0 || f['o'] == 4 || f['o'] == 8 || f['o'] == 13; }},
      {"MOV/MVN shifted", "11101 01 001 o s 1111 | 0 iii dddd ii tt mmmm"},
      {"ADDW/SUBW", "11110 i 1 0 o 0 o 0 nnnn | 0 iii dddd iiiiiiii", E::Plain,
       [](const Fields& f) { return f['o'] == 0 || f['o'] == 3; }},
      {"ADR.W", "11110 i 1 0 o 0 o 0 1111 | 0 iii dddd iiiiiiii", E::Plain,
       [](const Fields& f) { return f['o'] == 0 || f['o'] == 3; }},
      {"MOVW/MOVT", "11110 i 1 0 o 1 0 0 iiii | 0 iii dddd iiiiiiii"},
      {"SSAT/USAT", "11110 0 1 1 u 0 h 0 nnnn | 0 iii dddd ii 0 sssss", E::Plain,
       [](const Fields& f) { return !(f['h'] && f['i'] == 0); }},
      {"SSAT16/USAT16", "11110 0 1 1 u 0 1 0 nnnn | 0 000 dddd 00 00 ssss"},
      {"SBFX/UBFX", "11110 0 1 1 u 1 0 0 nnnn | 0 iii dddd ii 0 wwwww", E::Plain,
       [](const Fields& f) { return f['i'] + f['w'] <= 31; }},
      {"BFI", "11110 0 1 1 0 1 1 0 nnnn | 0 iii dddd ii 0 wwwww", E::Plain,
       [](const Fields& f) { return f['w'] >= f['i']; }},
      {"BFC", "11110 0 1 1 0 1 1 0 1111 | 0 iii dddd ii 0 wwwww", E::Plain,
       [](const Fields& f) { return f['w'] >= f['i']; }},
      {"shift by register", "11111 010 0 tt s nnnn | 1111 dddd 0000 mmmm"},
      {"extend and add", "11111 010 0 ooo nnnn | 1111 dddd 10 rr mmmm", E::Plain, [](const Fields& f) { return f['o'] < 6; }},
      {"extend", "11111 010 0 ooo 1111 | 1111 dddd 10 rr mmmm", E::Plain, [](const Fields& f) { return f['o'] < 6; }},
      {"parallel add/sub", "11111 010 1 ooo nnnn | 1111 dddd 0 ppp mmmm"},
      {"QADD/QSUB/QDADD/QDSUB/SEL", "11111 010 10 o0 nnnn | 1111 dddd 10 pp mmmm"},
      {"REV/RBIT/CLZ", "11111 010 10 o1 eeee | 1111 dddd 10 pp eeee", E::Plain,
       [](const Fields& f) { return (f['e'] >> 4) == (f['e'] & 15) && (f['e'] & 15) != 13 && (f['e'] & 15) != 15; }},
      {"MUL/MLA/MLS", "11111 011 0 000 nnnn | aaaa dddd 00 0o mmmm"},
      {"MUL", "11111 011 0 000 nnnn | 1111 dddd 00 00 mmmm"},
      {"halfword multiply accumulate", "11111 011 0 ooo nnnn | aaaa dddd 00 pp mmmm"},
      {"halfword multiply", "11111 011 0 ooo nnnn | 1111 dddd 00 pp mmmm", E::Plain,
       [](const Fields& f) { return f['o'] != 0 && f['o'] != 6; }},
      {"long multiply, divide", "11111 011 1 ooo nnnn | aaaa hhhh pppp mmmm", E::Plain,
       [](const Fields& f) { return f['a'] != f['h']; }},
      {"SDIV/UDIV", "11111 011 1 0o1 nnnn | 1111 dddd 1111 mmmm"},
      // 32-bit loads and stores.
      {"LDM/STM", "11101 00 oo 0 w L bbbb | 0 e 0 lllllllllllll", E::Plain,
       [](const Fields& f) {
         const uint32_t list = f['l'] | (f['e'] << 14);
         return f['o'] == 1 || f['o'] == 2 ? count(list) >= 2 && !(f['w'] && (list >> f['b'] & 1)) : true;
       }},
      {"LDRD/STRD", "11101 00 p q 1 w L bbbb | tttt uuuu iiiiiiii", E::Plain,
       [](const Fields& f) {
         return (f['p'] || f['w']) && !(f['w'] && (f['t'] == f['b'] || f['u'] == f['b'])) && !(f['L'] && f['t'] == f['u']);
       }},
      // Unicorn's STREX also compares the address and the value its LDREX
      // saw; inside an IT block two instructions may want the base register.
      {"LDREX", "11101 00 0 0 1 0 1 BBBB | tttt 1111 00000000", E::Outside},
      {"STREX", "11101 00 0 0 1 0 0 BBBB | tttt dddd 00000000", E::Outside,
       [](const Fields& f) { return f['d'] != f['t'] && f['d'] != f['B']; }},
      {"CLREX", "11110 0 1110 1 1 1111 | 10 0 0 1111 0010 1111"},
      {"TBB/TBH", "11101 00 0 1 1 0 1 bbbb | 1111 0000 000 h xxxx", E::Branch},
      {"store imm12", "11111 00 0 1 zz 0 bbbb | tttt iiiiiiiiiiii", E::Plain, [](const Fields& f) { return f['z'] != 3; }},
      {"load imm12", "11111 00 s 1 zz 1 bbbb | tttt iiiiiiiiiiii", E::Plain,
       [](const Fields& f) { return f['z'] != 3 && !(f['s'] && f['z'] == 2); }},
      {"load/store imm8", "11111 00 s 0 zz L bbbb | tttt 1 p o w iiiiiiii", E::Plain,
       [](const Fields& f) {
         return f['z'] != 3 && !(f['s'] && (f['z'] == 2 || !f['L'])) && (f['p'] || f['w']) && !(f['w'] && !differentFromBase(f));
       }},
      {"load/store register", "11111 00 s 0 zz L bbbb | tttt 000000 ii xxxx", E::Plain,
       [](const Fields& f) { return f['z'] != 3 && !(f['s'] && (f['z'] == 2 || !f['L'])); }},
      {"load literal", "11111 00 s o zz 1 1111 | tttt iiiiiiiiiiii", E::Plain,
       [](const Fields& f) { return f['z'] != 3 && !(f['s'] && f['z'] == 2); }},
      {"PLD/PLI", "11111 00 s 1 00 1 bbbb | 1111 iiiiiiiiiiii"},
      // 32-bit branches, system, coprocessor.
      {"B<c>.W", "11110 s cccc iiiiii | 10 j 0 k iiiiiiiiiii", E::Branch},
      {"B.W, BL", "11110 s iiiiiiiiii | 1 o j 1 k iiiiiiiiiii", E::Branch},
      {"MSR APSR", "11110 0 1110 0 0 nnnn | 10 0 0 kk 00 0000 0000", E::Plain, [](const Fields& f) { return f['k'] != 0; }},
      {"MRS APSR", "11110 0 1111 1 0 1111 | 10 0 0 dddd 0000 0000"},
      {"MSR mask", "11110 0 1110 0 0 nnnn | 10 0 0 10 00 0001 00 yy"},
      {"MRS mask", "11110 0 1111 1 0 1111 | 10 0 0 dddd 0001 00 yy"},
      // A stack pointer's bits 1:0 are zero on the Cortex-M4; Unicorn keeps
      // them. Unicorn does not take CONTROL.FPCA from MSR, and once nPRIV is
      // set its registers can no longer be written: C values set SPSEL only.
      {"MSR MSP/PSP", "11110 0 1110 0 0 SSSS | 10 0 0 10 00 0000 100 y", E::Outside},
      {"MSR CONTROL", "11110 0 1110 0 0 CCCC | 10 0 0 10 00 0001 0100", E::Outside},
      {"MRS MSP/PSP/CONTROL", "11110 0 1111 1 0 1111 | 10 0 0 dddd 000 yyyyy", E::Plain,
       [](const Fields& f) { return f['y'] == 8 || f['y'] == 9 || f['y'] == 20; }},
      {"NOP.W", "11110 0 1110 1 0 1111 | 10 0 0 0 000 0000 0000"},
      // Unicorn forgets the IT state after an ISB: barriers stay outside IT blocks.
      {"DMB/DSB/ISB", "11110 0 1110 1 1 1111 | 10 0 0 1111 01 oo 1111", E::Outside, [](const Fields& f) { return f['o'] != 3; }},
      {"CPSIE/CPSID", "1011 0110 011 o 0 0 i f", E::Outside, [](const Fields& f) { return f['i'] || f['f']; }},
      {"UDF.W", "11110 111 1111 iiii | 1010 iiii iiiiiiii", E::Trap},
      {"other coprocessor", "111 0 1110 oooo nnnn | dddd 0ccc ooo 0 mmmm", E::Trap},
  };
  return table;
}

Instance instantiate(const Encoding& e, std::mt19937& rng) {
  std::string p;
  for (const char* c = e.pattern; *c; ++c)
    if (*c != ' ' && *c != '|') p += *c;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Instance in{0, p.size() == 32, {}};
    std::map<char, int> width;
    for (char c : p) width[c]++;
    // Each field's value first, then its bits spread over the pattern.
    for (auto& [letter, bits] : width) {
      if (letter == '0' || letter == '1') continue;
      uint32_t v = rng() & ((1u << bits) - 1);
      if (isRegister(letter) && bits == 4) {
        static const uint32_t usable[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14};
        v = usable[rng() % 14];
        if (letter == 'b' || letter == 'B' || letter == 'x' || letter == 'r' || letter == 'v' || letter == 'S' || letter == 'C') v = usable[rng() % 13];  // not LR either
      }
      if (letter == 'c') v = rng() % 14;
      in.fields.value[letter] = v;
    }
    std::map<char, int> used;
    for (char c : p) {
      uint32_t bit = c == '1' ? 1 : 0;
      if (c != '0' && c != '1') {
        const int position = width[c] - 1 - used[c]++;
        bit = (in.fields.value[c] >> position) & 1;
      }
      in.bits = (in.bits << 1) | bit;
    }
    if (!e.valid || e.valid(in.fields)) return in;
  }
  return {0xBF00, false, {}};  // NOP
}

}  // namespace tm4c::lockstep
