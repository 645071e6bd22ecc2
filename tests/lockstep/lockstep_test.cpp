// The engine against Unicorn, instruction by instruction: random streams
// of every encoding class (encodings.h), IT blocks among them, from random
// registers and flags; registers, flags and data memory compared after every
// instruction. A failure prints the seed (LOCKSTEP_SEED=<seed> replays it),
// the instruction with its encoding, and both states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "cpu/cycle_cost.h"
#include "cpu/decoder.h"
#include "cpu/executor.h"
#include "encodings.h"
#include "reference.h"

namespace tm4c::lockstep {
namespace {

// Nothing outside the code and data memories answers.
class NoBus final : public Executor::Bus {
 public:
  bool read(uint32_t, unsigned, uint32_t&) override { return false; }
  bool write(uint32_t, unsigned, uint32_t) override { return false; }
  bool fetch(uint32_t, uint16_t&) override { return false; }
};

State stateOf(const CoreState& s) {
  State out{};
  std::memcpy(out.r, s.r, sizeof out.r);
  out.apsr = (s.n ? 1u << 31 : 0) | (s.z ? 1u << 30 : 0) | (s.c ? 1u << 29 : 0) | (s.v ? 1u << 28 : 0) |
             (s.q ? 1u << 27 : 0) | (static_cast<uint32_t>(s.ge) << 16);
  out.it = s.it;
  out.thumb = s.thumb;
  out.primask = s.primask;
  out.basepri = s.basepri;
  out.faultmask = s.faultmask;
  out.control = s.control & (CoreState::kControlNpriv | CoreState::kControlSpsel);
  out.otherSp = s.otherSp;
  return out;
}

const char* trapName(Executor::Trap t) {
  static const char* names[] = {"none", "SVC", "BKPT", "UNDEFINSTR", "NOCP", "INVSTATE", "UNALIGNED",
                                "DIVBYZERO", "bus fault", "fetch fault", "exception return", "WFI", "WFE"};
  return names[static_cast<int>(t)];
}

// Values that reach the edges: carries, overflows, saturation, shifts of 0 and 32.
uint32_t interestingValue(std::mt19937& rng, unsigned edgesInFour) {
  static const uint32_t edges[] = {0, 1, 2, 31, 32, 33, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                   0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF, 0xFFFFFFFE,
                                   // halfword and byte lanes at their limits
                                   0x00FF00FF, 0xFF00FF00, 0x7FFF8000, 0x80007FFF, 0x80008000, 0x7FFF7FFF,
                                   0x00010001, 0xFFFF0001, 0x80808080, 0x7F7F7F7F, 0x01010101, 0xFF01FF01};
  const unsigned pick = rng() % 4;
  if (pick < edgesInFour) return edges[rng() % (sizeof edges / sizeof edges[0])];
  return pick % 2 ? rng() & 0xFF : rng();
}

// LDREX and STREX address one word: on the M4 a STREX matches any LDREX,
// in Unicorn only one to the same address.
constexpr uint32_t kExclusiveAddress = kDataBase + 0x800;

const Encoding kIt{"IT", "1011 1111 cccc mmmm"};

// The instructions an IT instruction governs: 1 to 4, by where its mask ends.
size_t governedBy(uint32_t it) { return 4 - static_cast<size_t>(__builtin_ctz(it & 0xF)); }

class Lockstep {
 public:
  // The classes whose names `only` lists (all when empty); registers start
  // at edge values `edgesInFour` times in four.
  Lockstep(uint32_t seed, std::vector<std::string> only = {}, unsigned edgesInFour = 2)
      : seed_(seed), rng_(seed), edgesInFour_(edgesInFour), code_(kCodeSize), data_(kDataSize), engine_(bus_) {
    for (const Encoding& e : encodings())
      if (only.empty() || std::find(only.begin(), only.end(), e.name) != only.end()) table_.push_back(e);
    engine_.mapMemory(kCodeBase, kCodeSize, code_.data(), false);
    engine_.mapMemory(kDataBase, kDataSize, data_.data(), true);
  }

  // Runs `streams` streams; the first difference, described, or "".
  std::string run(int streams) {
    const auto& table = table_;
    for (int s = 0; s < streams; ++s) {
      std::string failure = stream(table, s);
      if (!failure.empty()) return failure;
    }
    return "";
  }


 private:
  struct Step {
    const Encoding* encoding;
    Instance instance;
  };

  // Inside an IT block only defined, plain instructions: Unicorn runs a
  // block as a unit and stops anywhere in it at an undefined one.
  Step pick(const std::vector<Encoding>& table, bool insideIt) {
    for (;;) {
      const Encoding& e = table[rng_() % table.size()];
      if (insideIt && e.kind != Encoding::Plain) continue;
      Instance in = instantiate(e, rng_);
      if (insideIt && (in.wide ? decodeThumb32(static_cast<uint16_t>(in.bits >> 16), static_cast<uint16_t>(in.bits))
                               : decodeThumb16(static_cast<uint16_t>(in.bits))).op == Op::Undefined)
        continue;
      return {&e, in};
    }
  }

  // A stream: some instructions, sometimes an IT block and what it governs.
  std::vector<Step> makeStream(const std::vector<Encoding>& table) {
    // CLREX first: Unicorn's monitor outlives a stream.
    static const Encoding clrex{"CLREX", "11110 0 1110 1 1 1111 | 10 0 0 1111 0010 1111"};
    std::vector<Step> steps{{&clrex, Instance{0xF3BF8F2F, true, {}}}};
    const int length = 2 + static_cast<int>(rng_() % 12);
    while (static_cast<int>(steps.size()) < length) {
      if (rng_() % 6 == 0) {
        const uint32_t cond = rng_() % 15;
        // AL takes "then" only: every bit above the terminating 1 is firstcond<0>, 0.
        const uint32_t mask = cond == 14 ? 8u >> (rng_() % 4) : 1 + rng_() % 15;
        Instance in{0xBF00u | (cond << 4) | mask, false, {}};
        steps.push_back({&kIt, in});
        for (size_t i = 0; i < governedBy(in.bits); ++i) steps.push_back(pick(table, true));
        continue;
      }
      steps.push_back(pick(table, false));
    }
    return steps;
  }

  // Registers the instruction addresses through are pointed where they work.
  void prepare(const Instance& in, CoreState& s) {
    for (const auto& [letter, value] : in.fields.value) {
      if (letter == 'b') s.r[value] = kDataBase + 0x1000 + (rng_() % 0x400) * 4;
      if (letter == 'B') s.r[value] = kExclusiveAddress;
      if (letter == 'x') s.r[value] = rng_() % 64;
      if (letter == 'v') s.r[value] = (rng_() % 64) * 4;
      if (letter == 'S') s.r[value] = kDataBase + 0x3000 + (rng_() % 64) * 4;
      if (letter == 'C') s.r[value] = rng_() % 2 ? CoreState::kControlSpsel : 0;
      if (letter == 'r') s.r[value] = kStreams + (rng_() % 0x1000) * 2 + (rng_() % 8 ? 1 : 0);
    }
    if (in.fields.value.count('b') && in.fields.value.count('x') && in.fields['b'] == in.fields['x'])
      s.r[in.fields['b']] = kDataBase + 0x1000;
  }

  // A stream's code is cleared after it, so code memory holds zeros but for
  // the stream running (as a fresh Unicorn's does).
  std::string stream(const std::vector<Encoding>& table, int index) {
    const uint32_t start = kStreams + (rng_() % 0x2000) * 2;
    std::string failure = runStream(table, index, start);
    std::fill(code_.begin() + (start - kCodeBase), code_.begin() + (start - kCodeBase) + 0x100, 0);
    engine_.codeWritten(start, 0x100);
    std::vector<uint8_t> zeros(0x100);
    reference_->load(start, zeros.data(), zeros.size());
    return failure;
  }

  std::string runStream(const std::vector<Encoding>& table, int index, uint32_t start) {
    // Unicorn entered the exception a trap raised: a fresh one, idle.
    if (trapped_) reference_->resetProcessor();
    trapped_ = false;
    std::vector<Step> steps = makeStream(table);
    uint32_t address = start;
    for (const Step& step : steps) {
      const uint16_t hw[2] = {static_cast<uint16_t>(step.instance.wide ? step.instance.bits >> 16 : step.instance.bits),
                              static_cast<uint16_t>(step.instance.bits)};
      std::memcpy(&code_[address - kCodeBase], hw, step.instance.wide ? 4 : 2);
      address += step.instance.wide ? 4 : 2;
    }
    engine_.codeWritten(start, address - start);
    reference_->load(start, &code_[start - kCodeBase], address - start);
    for (auto& byte : data_) byte = static_cast<uint8_t>(rng_());
    reference_->load(kDataBase, data_.data(), data_.size());

    CoreState s;
    for (int i = 0; i < 13; ++i) s.r[i] = interestingValue(rng_, edgesInFour_);
    s.r[14] = interestingValue(rng_, edgesInFour_);
    s.r[13] = kDataBase + 0x3000;
    s.r[15] = start;
    s.setXpsr((rng_() & 0xF80F0000u) | (1u << 24));
    s.otherSp = kDataBase + 0x3800;
    engine_.state = s;
    engine_.clearExclusive();

    for (size_t i = 0; i < steps.size(); ++i) {
      // Unicorn runs an IT block as a unit: the block is compared after its
      // last instruction.
      size_t last = i;
      if (steps[i].encoding == &kIt) last = std::min(steps.size() - 1, i + governedBy(steps[i].instance.bits));
      // Where two of a block's instructions want one register, the first wins.
      for (size_t k = last + 1; k-- > i;) prepare(steps[k].instance, engine_.state);
      reference_->setState(stateOf(engine_.state));
      const State before = stateOf(engine_.state);
      Executor::Trap mine = Executor::Trap::None;
      for (size_t k = i; k <= last && mine == Executor::Trap::None; ++k) mine = engine_.step();
      Executor::Trap theirs = last == i ? reference_->step() : reference_->runTo(engine_.state.r[15]);
      // The engine stopped inside the block: Unicorn up to there, then the instruction.
      if (last != i && theirs == Executor::Trap::None && Executor::isFault(mine)) theirs = reference_->step();
      // Unicorn 2.0.1 does not check the alignment LDM, STM, LDRD, STRD and the
      // exclusives require; where it went on (or met unmapped memory) the
      // engine's UNALIGNED stands.
      if (mine == Executor::Trap::Unaligned && theirs != mine && alwaysAligned(engine_.state.r[15])) break;
      // Unicorn goes on to fetch and start a branch's target before it
      // stops (faulting there); the engine does that at its next step.
      if (steps[last].encoding->kind == Encoding::Branch && mine == Executor::Trap::None) theirs = mine;
      const State a = stateOf(engine_.state), b = reference_->state();
      if (last == i && mine == Executor::Trap::None && dualMultiplyQOnly(before, a, b, steps[i].instance)) continue;
      std::string what;
      if (!reference_->error().empty()) what = "Unicorn stopped: " + reference_->error();
      else if (mine != theirs) what = std::string("trap: engine ") + trapName(mine) + ", Unicorn " + trapName(theirs);
      else if (mine == Executor::Trap::None && !(a == b)) what = "state differs";
      else if (mine == Executor::Trap::None && reference_->data() != data_) what = "data memory differs";
      if (!what.empty()) return describe(what, index, i, last, steps, before, a, b);
      trapped_ = theirs != Executor::Trap::None;
      if (mine != Executor::Trap::None || steps[last].encoding->kind >= Encoding::Branch) break;
      i = last;
    }
    return "";
  }

  // SMLAD and SMLSD set Q when the whole sum, products and accumulator,
  // leaves 32 bits. Unicorn 2.0.1 (QEMU 5) also sets it when the products'
  // sum alone overflows (both products 2^30) and misses an overflow the
  // subtraction's wrap hides, as QEMU did until 9.0. Where the states differ
  // only in Q and the engine's Q is the architecture's, the engine stands.
  static bool dualMultiplyQOnly(const State& before, const State& a, const State& b, const Instance& in) {
    constexpr uint32_t kQ = 1u << 27;
    State qless = b;
    qless.apsr = (b.apsr & ~kQ) | (a.apsr & kQ);
    if ((a.apsr ^ b.apsr) != kQ || !(qless == a) || !in.wide) return false;
    const Decoded d = decodeThumb32(static_cast<uint16_t>(in.bits >> 16), static_cast<uint16_t>(in.bits));
    if ((d.op != Op::Smuad && d.op != Op::Smusd) || d.ra == 15) return false;
    uint32_t m = before.r[d.rm];
    if (d.aux & 1) m = (m >> 16) | (m << 16);
    const uint32_t n = before.r[d.rn];
    const int64_t low = int64_t(int16_t(n)) * int16_t(m), high = int64_t(int16_t(n >> 16)) * int16_t(m >> 16);
    const int64_t sum = (d.op == Op::Smusd ? low - high : low + high) + int32_t(before.r[d.ra]);
    const bool q = (before.apsr & kQ) || sum != int64_t(int32_t(sum));
    return ((a.apsr & kQ) != 0) == q;
  }

  bool alwaysAligned(uint32_t address) const {
    uint16_t hw[2];
    std::memcpy(hw, &code_[address - kCodeBase], 4);
    const Op op = isThumb32(hw[0]) ? decodeThumb32(hw[0], hw[1]).op : decodeThumb16(hw[0]).op;
    return op == Op::Ldm || op == Op::Stm || op == Op::Ldrd || op == Op::Strd || op == Op::Ldrex || op == Op::Strex;
  }

  std::string describe(const std::string& what, int index, size_t first, size_t last, const std::vector<Step>& steps,
                       const State& before, const State& a, const State& b) {
    std::ostringstream out;
    out << what << " (LOCKSTEP_SEED=" << seed_ << ", stream " << index << ", instruction " << first << ")\n";
    uint32_t address = before.r[15];
    for (size_t k = first; k <= last; ++k) {
      const Instance& in = steps[k].instance;
      const uint16_t hw[2] = {static_cast<uint16_t>(in.wide ? in.bits >> 16 : in.bits), static_cast<uint16_t>(in.bits)};
      uint8_t bytes[4];
      std::memcpy(bytes, hw, 4);
      out << "  " << std::hex << address << "  " << disassembler_.disassemble(bytes, in.wide ? 4 : 2, address) << "  ["
          << (in.wide ? in.bits : in.bits & 0xFFFF) << "] " << steps[k].encoding->name << "\n";
      address += in.wide ? 4 : 2;
    }
    out << "before:  " << before.describe() << "\nengine:  " << a.describe() << "\nUnicorn: " << b.describe();
    return out.str();
  }

  uint32_t seed_;
  std::mt19937 rng_;
  unsigned edgesInFour_;
  std::vector<Encoding> table_;
  std::vector<uint8_t> code_, data_;
  NoBus bus_;
  Executor engine_;
  std::unique_ptr<Reference> reference_ = std::make_unique<Reference>();
  CycleCost disassembler_;
  bool trapped_ = false;
};

// A fixed seed by default, so a run of the suite is the same every time;
// LOCKSTEP_SEED=<n> replays a run, LOCKSTEP_SEED=random explores new streams.
uint32_t seedFromEnvironment(uint32_t fallback) {
  const char* text = std::getenv("LOCKSTEP_SEED");
  if (!text) return fallback;
  if (std::string(text) == "random") {
    const uint32_t seed = std::random_device{}();
    std::printf("LOCKSTEP_SEED=%u\n", static_cast<unsigned>(seed));
    return seed;
  }
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

int streamsFromEnvironment(int fallback) {
  const char* text = std::getenv("LOCKSTEP_STREAMS");
  return text ? std::atoi(text) : fallback;
}

TEST(Lockstep, RandomStreamsOfEveryEncodingClassAgreeWithUnicorn) {
  const uint32_t seed = seedFromEnvironment(3018344664u);
  Lockstep lockstep(seed);
  const std::string failure = lockstep.run(streamsFromEnvironment(10000));
  EXPECT_EQ(failure, "") << failure;
}

// Saturation, the GE flags and Q reached far more often: only the DSP and
// saturating classes, from registers at lane limits three times in four.
TEST(Lockstep, DspAndSaturationAgreeWithUnicornAtTheirEdges) {
  const uint32_t seed = seedFromEnvironment(20261218u);
  Lockstep lockstep(seed,
                    {"parallel add/sub", "QADD/QSUB/QDADD/QDSUB/SEL", "halfword multiply accumulate",
                     "halfword multiply", "long multiply, divide", "SSAT/USAT", "SSAT16/USAT16", "MSR APSR",
                     "MRS APSR"},
                    3);
  const std::string failure = lockstep.run(streamsFromEnvironment(10000));
  EXPECT_EQ(failure, "") << failure;
}

}  // namespace
}  // namespace tm4c::lockstep
