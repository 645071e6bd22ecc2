#include "periph/adc.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_guest_errors.h"
#include "run_events.h"

namespace tm4c {
namespace {

using namespace adc;
using testing::RecordingGuestErrors;

// ADC0 on a 16 MHz ADC clock: a conversion of 4 + 12 clocks takes 1 us.
class AdcTest : public ::testing::Test {
 protected:
  void runFor(Picos t) { testing::runEventsTo(clock, scheduler, clock.cycleAt(scheduler.now() + t)); }
  // Sequencer n with `ctl` (step 0's control in bits 3:0) on the processor trigger.
  void configure(unsigned n, uint32_t mux, uint32_t ctl) {
    const uint32_t ss = SS_BASE + n * SS_STRIDE;
    adc.write(ss + SSMUX, mux);
    adc.write(ss + SSCTL, ctl);
    adc.write(ACTSS, adc.read(ACTSS) | (1u << n));
  }
  uint32_t fifo(unsigned n) { return adc.read(SS_BASE + n * SS_STRIDE + SSFIFO); }

  SystemClock clock{16'000'000};
  Scheduler scheduler{clock};
  RecordingGuestErrors errors;
  AnalogInputs inputs;
  Adc adc{"ADC0", 0x40038000, scheduler, inputs, [](uint32_t) { return uint64_t(16'000'000); }, errors};
};

struct CodeCase {
  const char* name;
  double ain0, ain1;
  uint32_t ctl;       // ADC CTL: the reference
  uint32_t step;      // step 0's SSCTL bits besides END
  double dieCelsius;
  uint32_t code;
};

class AdcCode : public AdcTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(AdcCode, IsTheDatasheetsTransferFunction) {
  const CodeCase& c = GetParam();
  inputs.setVolts(0, c.ain0);
  inputs.setVolts(1, c.ain1);
  inputs.setVrefA(2.5);
  inputs.setDieCelsius(c.dieCelsius);
  adc.write(CTL, c.ctl);
  configure(3, 0, c.step | SSCTL_END);
  adc.write(PSSI, 1u << 3);
  runFor(2 * kPicosPerUs);
  EXPECT_EQ(fifo(3), c.code);
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdcCode,
    ::testing::Values(CodeCase{"HalfOfVdda", 1.65, 0, 0, 0, 25, 2048},
                      CodeCase{"AboveTheReferenceClamps", 3.6, 0, 0, 0, 25, 4095},
                      CodeCase{"BelowGroundClamps", -0.2, 0, 0, 0, 25, 0},
                      CodeCase{"AgainstVrefA", 1.25, 0, CTL_VREF_EXTERNAL, 0, 25, 2048},
                      CodeCase{"DifferentialPair", 1.0, 1.825, 0, SSCTL_D, 25, 1536},
                      // VTSENS = 2.7 - (25 + 55) / 75 = 1.6333 V: 2027.3
                      CodeCase{"SensorAt25", 0, 0, 0, SSCTL_TS, 25, 2027},
                      // 2.7 - (125 + 55) / 75 = 0.3 V: 372.4
                      CodeCase{"SensorAt125", 0, 0, 0, SSCTL_TS, 125, 372}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST_F(AdcTest, ConversionTimeFollowsHoldTimeAndAveraging) {
  configure(3, 0, SSCTL_END | SSCTL_IE);
  const struct {
    uint32_t tsh, avg;
    Picos expected;
  } cases[] = {{0x0, 0, 1000 * kPicosPerNs}, {0x4, 0, 1750 * kPicosPerNs}, {0x0, 2, 4000 * kPicosPerNs}};
  for (const auto& c : cases) {
    adc.write(SS_BASE + 3 * SS_STRIDE + SSTSH, c.tsh);
    adc.write(SAC, c.avg);
    adc.write(PSSI, 1u << 3);
    const Picos start = scheduler.now();
    Picos done = 0;
    while (!(adc.read(RIS) & 8)) {
      runFor(kPicosPerNs * 125 / 2);
      done = scheduler.now() - start;
    }
    EXPECT_EQ(done, c.expected) << "SSTSH " << c.tsh << " AVG " << c.avg;
    adc.write(ISC, 8);
    fifo(3);
  }
}

// Sequencer 1, four steps, IE on step 1 (the second) and END on step 3:
// with ADEN1 it asks for a single transfer from the first result, a burst
// from the end of step 1 until its FIFO is empty.
TEST_F(AdcTest, UdmaRequestsFollowTheFifoAndTheInterruptStep) {
  unsigned changes = 0;
  adc.onDmaRequestChange = [&changes] { ++changes; };
  configure(1, 0, SSCTL_IE << 4 | SSCTL_END << 12);
  adc.write(ACTSS, adc.read(ACTSS) | 1u << (ACTSS_ADEN_S + 1));
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
  adc.write(PSSI, 1u << 1);
  runFor(kPicosPerUs);
  const auto lines = [this] {
    const Adc::DmaRequest r = adc.dmaRequest(1);
    return std::pair(r.single, r.burst);
  };
  EXPECT_EQ(lines(), std::pair(true, false)) << "one result";
  runFor(kPicosPerUs);
  EXPECT_EQ(lines(), std::pair(true, true)) << "the IE step's result";
  runFor(2 * kPicosPerUs);
  for (unsigned i = 0; i < 3; ++i) fifo(1);
  EXPECT_EQ(lines(), std::pair(true, true)) << "one result left";
  fifo(1);
  EXPECT_EQ(lines(), std::pair(false, false)) << "the FIFO empty";
  EXPECT_EQ(changes, 3u);
  adc.write(ACTSS, 1u << 1);
  adc.write(PSSI, 1u << 1);
  runFor(4 * kPicosPerUs);
  EXPECT_EQ(lines(), std::pair(false, false)) << "ADEN1 clear: no requests";
}

TEST_F(AdcTest, UdmaCompletionRaisesTheSequencersLineUntilCleared) {
  std::vector<std::pair<unsigned, bool>> irqs;
  adc.onIrqChange = [&irqs](unsigned n, bool level) { irqs.emplace_back(n, level); };
  adc.write(IM, 1u << (INT_DMA_S + 2));
  adc.dmaDone(2);
  EXPECT_EQ(adc.read(RIS), 1u << (INT_DMA_S + 2));
  EXPECT_EQ(adc.read(ISC), 1u << (INT_DMA_S + 2));
  adc.write(ISC, 1u << (INT_DMA_S + 2));
  EXPECT_EQ(adc.read(RIS), 0u);
  EXPECT_EQ(irqs, (std::vector<std::pair<unsigned, bool>>{{2, true}, {2, false}}));
}

TEST_F(AdcTest, FullFifoOverflowsEmptyFifoUnderflows) {
  configure(3, 0, SSCTL_END);
  adc.write(PSSI, 1u << 3);
  runFor(2 * kPicosPerUs);
  adc.write(PSSI, 1u << 3);
  runFor(2 * kPicosPerUs);
  EXPECT_EQ(adc.read(OSTAT), 8u);
  EXPECT_EQ(adc.read(SS_BASE + 3 * SS_STRIDE + SSFSTAT) & SSFSTAT_FULL, SSFSTAT_FULL);
  fifo(3);
  EXPECT_EQ(adc.read(USTAT), 0u);
  EXPECT_EQ(fifo(3), 0u);
  EXPECT_EQ(adc.read(USTAT), 8u);
}

// Triggered together, the sequencer with the lower SSPRI value converts first.
TEST_F(AdcTest, PendingSequencersRunInPriorityOrder) {
  std::vector<unsigned> order;
  adc.onIrqChange = [&](unsigned n, bool level) {
    if (level) order.push_back(n), adc.write(ISC, 1u << n);
  };
  adc.write(IM, 0xF);
  adc.write(SSPRI, 0x0123);  // SS3 first, SS0 last
  for (unsigned n = 0; n < 4; ++n) configure(n, 0, SSCTL_END | SSCTL_IE);
  adc.write(PSSI, 0xF);
  runFor(10 * kPicosPerUs);
  EXPECT_EQ(order, (std::vector<unsigned>{3, 2, 1, 0}));
}


// Digital comparators: sequencer 3's only step goes to comparator 5
// (COMP0 1000, COMP1 3000); each character of `samples` is one conversion
// of a low (0.5 V, code 620), mid (1.65 V, 2048) or high (3.0 V, 3723)
// input, and `asserted` says whether DCISC's bit 5 was set by it.
struct BandCase {
  const char* name;
  uint32_t cic, cim;
  uint32_t comp0, comp1;
  const char* samples;
  const char* asserted;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class AdcComparator : public AdcTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(AdcComparator, AssertsByItsBandAndMode) {
  const BandCase& c = GetParam();
  constexpr unsigned k = 5;
  configure(3, 0, SSCTL_END);
  adc.write(SS_BASE + 3 * SS_STRIDE + SSOP, 1);
  adc.write(SS_BASE + 3 * SS_STRIDE + SSDC, k);
  adc.write(DCCMP0 + 4 * k, c.comp1 << DCCMP_COMP1_S | c.comp0);
  adc.write(DCCTL0 + 4 * k, DCCTL_CIE | c.cic << DCCTL_CIC_S | c.cim);
  std::string asserted;
  for (const char* band = c.samples; *band; ++band) {
    inputs.setVolts(0, *band == 'L' ? 0.5 : *band == 'M' ? 1.65 : 3.0);
    adc.write(PSSI, 1u << 3);
    runFor(2 * kPicosPerUs);
    asserted += adc.read(DCISC) & (1u << k) ? '1' : '0';
    adc.write(DCISC, 1u << k);
  }
  EXPECT_EQ(asserted, c.asserted);
  EXPECT_EQ(adc.read(SS_BASE + 3 * SS_STRIDE + SSFSTAT) & SSFSTAT_EMPTY, SSFSTAT_EMPTY);  // none to the FIFO
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

// The datasheet's low-band figure: each mode's assertions over one run of
// samples; the high band mirrors it.
INSTANTIATE_TEST_SUITE_P(
    Modes, AdcComparator,
    ::testing::Values(
        BandCase{"LowAlways", BAND_LOW, DCCTL_CIM_ALWAYS, 1000, 3000, "HHMMLLLMMLLMHHML", "0000111001100001"},
        BandCase{"LowOnce", BAND_LOW, DCCTL_CIM_ONCE, 1000, 3000, "HHMMLLLMMLLMHHML", "0000100001000001"},
        BandCase{"LowHysteresisAlways", BAND_LOW, DCCTL_CIM_HALWAYS, 1000, 3000, "HHMMLLLMMLLMHHML",
                 "0000111111110001"},
        BandCase{"LowHysteresisOnce", BAND_LOW, DCCTL_CIM_HONCE, 1000, 3000, "HHMMLLLMMLLMHHML", "0000100000000001"},
        BandCase{"HighHysteresisAlways", BAND_HIGH, DCCTL_CIM_HALWAYS, 1000, 3000, "LLMMHHHMMHHMLLMH",
                 "0000111111110001"},
        BandCase{"HighHysteresisOnce", BAND_HIGH, DCCTL_CIM_HONCE, 1000, 3000, "LLMMHHHMMHHMLLMH",
                 "0000100000000001"},
        BandCase{"MidAlways", BAND_MID, DCCTL_CIM_ALWAYS, 1000, 3000, "HHMMLLLMMLLMHHML", "0011000110010010"},
        BandCase{"MidOnce", BAND_MID, DCCTL_CIM_ONCE, 1000, 3000, "HHMMLLLMMLLMHHML", "0010000100010010"},
        // A code equal to COMP0 is in the mid band, one equal to COMP1 in the high.
        BandCase{"AtComp0IsMid", BAND_MID, DCCTL_CIM_ALWAYS, 2048, 3000, "M", "1"},
        BandCase{"AtComp1IsHigh", BAND_HIGH, DCCTL_CIM_ALWAYS, 1000, 2048, "M", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A comparator's interrupt reaches sequencer 2's line through INRDC and
// IM.DCONSS2, and stays until DCISC is cleared; DCRIC forgets a Once
// comparator's previous result.
TEST_F(AdcTest, ComparatorInterruptRaisesTheSequencersLine) {
  std::vector<bool> line2;
  adc.onIrqChange = [&](unsigned n, bool level) {
    if (n == 2) line2.push_back(level);
  };
  inputs.setVolts(0, 0.5);
  configure(3, 0, SSCTL_END);
  adc.write(SS_BASE + 3 * SS_STRIDE + SSOP, 1);
  adc.write(DCCMP0, 3000u << DCCMP_COMP1_S | 1000);
  adc.write(DCCTL0, DCCTL_CIE | BAND_LOW << DCCTL_CIC_S | DCCTL_CIM_ONCE);
  adc.write(IM, 1u << (IM_DCONSS_S + 2));
  adc.write(PSSI, 1u << 3);
  runFor(2 * kPicosPerUs);
  EXPECT_EQ(adc.read(RIS), RIS_INRDC);
  EXPECT_EQ(adc.read(ISC), 1u << (IM_DCONSS_S + 2));
  adc.write(DCISC, 1);
  EXPECT_EQ(adc.read(RIS), 0u);
  adc.write(PSSI, 1u << 3);  // low again: Once does not assert
  runFor(2 * kPicosPerUs);
  EXPECT_EQ(adc.read(DCISC), 0u);
  adc.write(DCRIC, 1);
  adc.write(PSSI, 1u << 3);
  runFor(2 * kPicosPerUs);
  EXPECT_EQ(adc.read(DCISC), 1u);
  EXPECT_EQ(line2, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace tm4c
