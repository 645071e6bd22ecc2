// tm4c-sim running our own test images as a user runs their firmware: a
// timer's period read off the VCD, a button pressed with --pin (and --pin
// against a pin the firmware drives), NMEA fed to UART2 with --uart2-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_outputs.h"
#include "sim_process.h"

namespace tm4c::cli {
namespace {


std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The changes of `pin` in a VCD file: time in ns and the level's character.
std::vector<std::pair<uint64_t, char>> vcdChanges(const std::string& vcd, const std::string& pin) {
  std::istringstream in(vcd);
  std::string line, id;
  std::vector<std::pair<uint64_t, char>> changes;
  uint64_t now = 0;
  while (std::getline(in, line)) {
    if (line.rfind("$var wire 1 ", 0) == 0 && line.find(" " + pin + " $end") != std::string::npos) id = line.substr(12, 1);
    else if (!line.empty() && line[0] == '#') now = std::stoull(line.substr(1));
    else if (!id.empty() && line.size() == 2 && line.substr(1) == id) changes.emplace_back(now, line[0]);
  }
  return changes;
}

TEST(OwnImages, TimerPeriodInTheVcdIsExactAndTheSameInBothModes) {
  ScratchDir dir;
  const Outcome fast = runSim({testImagePath("timer_toggle"), "--for", "30ms", "--vcd", dir / "fast.vcd", "--quiet"});
  const Outcome exact =
      runSim({testImagePath("timer_toggle"), "--for", "30ms", "--vcd", dir / "exact.vcd", "--quiet", "--no-fast-forward"});
  ASSERT_EQ(fast.exitCode, 0) << fast.err;
  ASSERT_EQ(exact.exitCode, 0) << exact.err;
  const std::string vcd = text(readFile(dir / "fast.vcd"));
  EXPECT_TRUE(vcd == text(readFile(dir / "exact.vcd"))) << "the two modes wrote different VCDs";
  const auto pn0 = vcdChanges(vcd, "PN0");
  ASSERT_EQ(pn0.size(), 12u);  // floating at 0, made an output low, then ten timer toggles
  for (size_t i = 3; i < pn0.size(); ++i) EXPECT_EQ(pn0[i].first - pn0[i - 1].first, 1'000'000u) << "toggle " << i;
}

TEST(OwnImages, APinDrivenFromTheCommandLineIsPressedAndTraced) {
  ScratchDir dir;
  const Outcome run = runSim({testImagePath("gpio_button"), "--for", "30ms", "--vcd", dir / "button.vcd", "--quiet", "--pin",
                              "PJ0=0@5ms,1@7ms,0@10ms,1@12ms", "--pin", "PQ4=1@1ms,z@2ms"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string vcd = text(readFile(dir / "button.vcd"));
  EXPECT_EQ(vcdChanges(vcd, "PJ0"), (std::vector<std::pair<uint64_t, char>>{
                                        {0, 'z'}, {4'250, '1'}, {5'000'000, '0'}, {7'000'000, '1'}, {10'000'000, '0'}, {12'000'000, '1'}}))
      << "PJ0 floats until the image pulls it up, then follows --pin";
  EXPECT_EQ(vcdChanges(vcd, "PQ4"), (std::vector<std::pair<uint64_t, char>>{{0, 'z'}, {1'000'000, '1'}, {2'000'000, 'z'}}))
      << "a pin outside the usual trace is added to it";
  EXPECT_EQ(vcdChanges(vcd, "PN0").size(), 4u) << "floating, made an output, toggled at each of the two presses";
  EXPECT_EQ(run.err.find("--pin"), std::string::npos) << "no contention on an input: " << run.err;
}

// A pin the firmware drives keeps the chip's level against --pin (the
// board models no contention); the first disagreement is said once, with
// its time, so a --pin without effect is not silent.
TEST(OwnImages, APinTheFirmwareDrivesIsReportedOnceAsContention) {
  ScratchDir dir;
  const Outcome run =
      runSim({testImagePath("timer_toggle"), "--for", "30ms", "--vcd", dir / "t.vcd", "--quiet", "--pin", "PN0=1@0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto pn0 = vcdChanges(text(readFile(dir / "t.vcd")), "PN0");
  const auto low = std::find_if(pn0.begin(), pn0.end(), [](const auto& c) { return c.second == '0'; });
  ASSERT_NE(low, pn0.end()) << "the firmware's output low never won over --pin's high";
  char expected[128];
  std::snprintf(expected, sizeof expected, "--pin PN0: at %.6f s the chip drives PN0 low against --pin's high",
                static_cast<double>(low->first) / 1e9);
  EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("--pin PN0:", run.err.find(expected) + 1), std::string::npos) << "said more than once: " << run.err;
}

TEST(OwnImages, NmeaFedToUart2IsReadAndAnswered) {
  ScratchDir dir;
  writeFile(dir / "gps.nmea", {});
  const std::string nmea =
      "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
      "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
  writeFile(dir / "gps.nmea", std::vector<uint8_t>(nmea.begin(), nmea.end()));
  const Outcome run = runSim({testImagePath("uart2_line_reader"), "--for", "700ms", "--uart2-in", dir / "gps.nmea",
                              "--uart2-log", dir / "uart2.log", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream log(text(readFile(dir / "uart2.log")));
  std::string answer, time, byte;
  while (log >> time >> byte) answer += static_cast<char>(std::stoi(byte, nullptr, 16));
  EXPECT_EQ(answer, "GPGGA\r\nGPRMC\r\n");
}

// Bad stimuli, pins the chip does not have, and a pin that a UART's input
// already drives.
TEST(OwnImages, BadPinStimuliAreRefusedInOneLine) {
  struct Case {
    const char* spec;
    std::vector<std::string> extra;
    const char* message;
  };
  const Case cases[] = {
      {"PR0=1@0", {}, "'PR0' is not a pin"},
      {"PJ0=2@1ms", {}, "level '2' is not 0, 1 or z"},
      {"PJ0=1@5ms,0@5ms", {}, "not after the one before it"},
      {"PJ0=1@5", {}, "'5' is not a time"},
      {"PJ0", {}, "no '=' between the pin and its levels"},
      {"PJ7=0@0", {}, "the TM4C1294NCPDT has no PJ7; port J brings out PJ0-PJ1"},
      {"PQ7=0@0", {}, "the TM4C1294NCPDT has no PQ7; port Q brings out PQ0-PQ4"},
      {"PA0=0@1ms", {"--uart0-in", "/dev/null"}, "--pin PA0 and --uart0-in both drive PA0"},
      {"PA6=0@1ms", {"--uart2-pty"}, "--pin PA6 and --uart2-pty both drive PA6"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {testImagePath("gpio_button"), "--for", "1ms", "--pin", c.spec};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome run = runSim(args);
    EXPECT_EQ(run.exitCode, 2) << c.spec;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.spec << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.spec << ": " << run.err;
  }
}

// Each alias store is one store: PN0 high for the two stores from its set
// to its clear (2 cycles of 62.5 ns, rounded to the VCD's 1 ns), and PN1,
// written through DATA's all-masked address, never moves.
TEST(OwnImages, BitBandStoresToAGpioPinAreSingleEdgesInTheVcd) {
  ScratchDir dir;
  const Outcome o = runSim({testImagePath("bit_band"), "--for", "1ms", "--vcd", dir / "bits.vcd", "--quiet"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  const auto pn0 = vcdChanges(text(readFile(dir / "bits.vcd")), "PN0");
  ASSERT_EQ(pn0.size(), 8u) << "floating, made an output low, then three pulses";
  for (size_t i = 2; i < pn0.size(); i += 2) {
    EXPECT_EQ(pn0[i].second, '1');
    EXPECT_EQ(pn0[i + 1].second, '0');
    EXPECT_EQ(pn0[i + 1].first - pn0[i].first, 125u) << "pulse " << i / 2;
  }
  const auto pn1 = vcdChanges(text(readFile(dir / "bits.vcd")), "PN1");
  ASSERT_EQ(pn1.size(), 2u);
  EXPECT_EQ(pn1.back().second, '0');
}

// SSI0 with a device from --ssi0-in: the log holds the frame signal and
// every frame as the master drove them; the VCD holds the same bits at
// PA2's rising edges, a bit every 250 ns (4 cycles at 16 MHz).
TEST(OwnImages, SpiFramesToAFileBackedDeviceInTheLogAndTheVcd) {
  ScratchDir dir;
  writeFile(dir / "device.bin", {0x11, 0x22, 0x33, 0xFF, 0xEF, 0x40});
  const Outcome o = runSim({testImagePath("ssi_spi"), "--for", "1ms", "--ssi0-in", dir / "device.bin", "--ssi0-log",
                            dir / "spi.log", "--vcd", dir / "spi.vcd", "--quiet"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(text(readFile(dir / "spi.log")),
            "7875 fss 0\n7875 a5 a5\n9875 fss 1\n10125 fss 0\n10125 3c 3c\n12125 fss 1\n12375 fss 0\n"
            "12375 81 81\n14375 fss 1\n16312 fss 0\n16312 9f ff\n18312 00 ef\n20312 00 40\n22312 fss 1\n");

  const std::string vcd = text(readFile(dir / "spi.vcd"));
  const auto clock = vcdChanges(vcd, "PA2"), mosi = vcdChanges(vcd, "PA4"), fss = vcdChanges(vcd, "PA3");
  auto levelAt = [](const std::vector<std::pair<uint64_t, char>>& changes, uint64_t t) {
    char level = 'x';
    for (const auto& [when, l] : changes)
      if (when <= t) level = l;
    return level;
  };
  uint32_t first = 0;
  std::vector<uint64_t> sampled;
  for (const auto& [when, level] : clock)
    if (level == '1' && when > 7875 && when < 9875) {
      first = first << 1 | (levelAt(mosi, when) == '1');
      sampled.push_back(when);
    }
  EXPECT_EQ(first, 0xA5u);
  ASSERT_EQ(sampled.size(), 8u);
  for (size_t b = 0; b < sampled.size(); ++b) EXPECT_EQ(sampled[b], 8000u + 250 * b) << "bit " << b;
  EXPECT_EQ(levelAt(fss, 7874), '1');
  EXPECT_EQ(levelAt(fss, 7875), '0');
  EXPECT_EQ(levelAt(fss, 9875), '1');
}

}  // namespace
}  // namespace tm4c::cli
