// The ADC images: a processor-triggered sequence reading a driven pin and
// the temperature sensor, and timer-triggered sampling at an exact rate, the
// same block by block and with fast-forward.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/image_on_board.h"

namespace tm4c::testing {
namespace {

constexpr Picos kCycle = kPicosPerS / 16'000'000;

// The code the datasheet's transfer function gives against VDDA (3.3 V).
uint32_t codeOf(double volts) { return static_cast<uint32_t>(std::floor(volts * 4096 / 3.3)); }

TEST(AdcSequencer, ReadsTheDrivenPinAndTheDieTemperature) {
  const auto run = expectModesAgree(
      "adc_sequencer", [](ImageOnBoard& r) { r.board.runFor(ms(20)); },
      [](ImageOnBoard& r) {
        r.board.setAnalog("PE3", 1.65);
        r.board.setAnalogAt("PE3", 0.5, ms(5));
        r.board.setDieTemperature(40);
      });
  // VTSENS = 2.7 - (40 + 55) / 75 V.
  const uint32_t sensor = codeOf(2.7 - 95.0 / 75);
  const uint32_t expected[3][2] = {{2048, sensor}, {2048, sensor}, {codeOf(0.5), sensor}};
  const uint32_t results = run->board.address("results");
  for (unsigned round = 0; round < 3; ++round)
    for (unsigned step = 0; step < 2; ++step)
      EXPECT_EQ(run->board.read32(results + 8 * round + 4 * step), expected[round][step])
          << "round " << round << " step " << step;

  // From the trigger to the interrupt flag: two conversions of 4 + 12 ADC
  // clocks at 16 MHz, then sixteen times that averaged, plus the polling loop.
  const auto busy = run->pins.highPulses("PN0");
  ASSERT_EQ(busy.size(), 3u);
  EXPECT_GE(busy[0], 2 * 16 * kCycle);
  EXPECT_LE(busy[0], (2 * 16 + 20) * kCycle);
  EXPECT_GE(busy[1], 16 * 2 * 16 * kCycle);
  EXPECT_LE(busy[1], (16 * 2 * 16 + 20) * kCycle);
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

// The pin steps up by 50 mV every 100 us, half-way between samples: each
// sample reads its own step.
TEST(AdcTimerTrigger, SamplesEveryTimerPeriodToTheCycle) {
  constexpr unsigned kSamples = 32;
  const auto run = expectModesAgree(
      "adc_timer_trigger", [](ImageOnBoard& r) { r.board.runFor(ms(5)); },
      [](ImageOnBoard& r) {
        for (unsigned k = 0; k < kSamples; ++k) r.board.setAnalogAt("PE3", 0.05 * (k + 1), us(50 + 100 * k));
      });
  EXPECT_EQ(run->read32("sampleCount"), kSamples);
  const uint32_t samples = run->board.address("samples");
  for (unsigned k = 0; k < kSamples; ++k) EXPECT_EQ(run->board.read32(samples + 4 * k), codeOf(0.05 * (k + 1))) << k;

  const auto& pn1 = run->pins.at("PN1");
  ASSERT_EQ(pn1.size(), kSamples + 1) << "made an output, then a toggle a sample";
  for (size_t i = 2; i < pn1.size(); ++i) EXPECT_EQ(pn1[i].time - pn1[i - 1].time, 1600 * kCycle) << "sample " << i;
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

TEST(AdcSequencer, APinLeftDigitalIsReportedOnce) {
  ImageOnBoard run("adc_timer_trigger");
  run.board.runFor(us(20));
  run.board.portE.write(gpio::AMSEL, 0);
  run.board.runFor(ms(5));
  unsigned reports = 0;
  for (const auto& e : run.board.guestErrors()) reports += e.find("AIN0 (PE3) sampled while its pin is not in analog mode") != std::string::npos;
  EXPECT_EQ(reports, 1u);
}

// A thermostat on the digital comparators: PN0 rises at the first sample at
// or above 2.0 V and falls at the first below 1.0 V, and the mid band
// between, or a return to the band last met without crossing, changes
// nothing. Samples every 100 us; the events come within a sample period.
TEST(AdcComparator, SwitchesWithHysteresisAtTheBandsEdges) {
  const auto run = expectModesAgree(
      "adc_comparator", [](ImageOnBoard& r) { r.board.runFor(ms(6)); },
      [](ImageOnBoard& r) {
        r.board.setAnalog("PE3", 0.5);
        const std::pair<double, Picos> steps[] = {{2.5, ms(1)}, {1.5, ms(2)}, {2.5, ms(3)}, {0.5, ms(4)}, {2.1, ms(5)}};
        for (const auto& [volts, at] : steps) r.board.setAnalogAt("PE3", volts, at);
      });
  const auto& pn0 = run->pins.at("PN0");
  std::vector<std::pair<PinLevel, Picos>> changes;
  for (const Edge& e : pn0)
    if (e.level != PinLevel::Floating && (changes.empty() || changes.back().first != e.level))
      changes.emplace_back(e.level, e.time);
  // Set up low, then high after 1 ms, low after 4 ms, high after 5 ms.
  const std::pair<PinLevel, Picos> expected[] = {
      {PinLevel::High, ms(1)}, {PinLevel::Low, ms(4)}, {PinLevel::High, ms(5)}};
  ASSERT_EQ(changes.size(), 4u);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(changes[i + 1].first, expected[i].first) << i;
    EXPECT_GT(changes[i + 1].second, expected[i].second) << i;
    EXPECT_LT(changes[i + 1].second, expected[i].second + us(110)) << i;
  }
  // The first sample, at 0.5 V, is the low band's first event.
  EXPECT_EQ(run->read32("lowEvents"), 2u);
  EXPECT_EQ(run->read32("highEvents"), 2u);
  EXPECT_EQ(run->read32("fifoResults"), 0u);
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

}  // namespace
}  // namespace tm4c::testing
