// Every class of Thumb-2 encoding, as templates of bits for the lockstep
// test to fill at random: '0' and '1' are fixed, a run of one letter is a
// field. Register fields (d n m a t u h) never name SP or PC; b is a base
// register pointed into the data memory before the instruction runs (B: at
// the one word the exclusives use), x an
// index register given a small value (v: a small multiple of 4; S: a stack address; C:
// SPSEL set or clear), r a branch register given an address
// in the code memory; c is a condition (EQ..LE). Any other letter is random.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tm4c::lockstep {

struct Fields {
  std::map<char, uint32_t> value;
  uint32_t operator[](char c) const {
    auto it = value.find(c);
    return it == value.end() ? 0 : it->second;
  }
};

struct Encoding {
  enum Kind { Plain, Outside /* an IT block may not hold it */, Branch, Trap };
  const char* name;
  const char* pattern;  // 16 or 32 bits; spaces and '|' ignored
  Kind kind = Plain;
  std::function<bool(const Fields&)> valid = nullptr;  // UNPREDICTABLE choices excluded
};

const std::vector<Encoding>& encodings();

// One instruction from a template: its halfwords (hw1 in bits 31:16 for a
// 32-bit one) and its fields.
struct Instance {
  uint32_t bits;
  bool wide;
  Fields fields;
};
Instance instantiate(const Encoding& e, std::mt19937& rng);

}  // namespace tm4c::lockstep
