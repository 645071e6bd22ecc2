// tm4c-sim running our own test images as a user runs their firmware: a
// timer's period read off the VCD, a button pressed with --pin, NMEA fed to
// UART2 with --uart2-in.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim_process.h"

namespace tm4c::cli {
namespace {

std::string image(const std::string& name) { return std::string(TEST_IMAGES_DIR) + "/" + name + ".elf"; }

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
  const Outcome fast = runSim({image("timer_toggle"), "--for", "30ms", "--vcd", dir / "fast.vcd", "--quiet"});
  const Outcome exact =
      runSim({image("timer_toggle"), "--for", "30ms", "--vcd", dir / "exact.vcd", "--quiet", "--no-fast-forward"});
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
  const Outcome run = runSim({image("gpio_button"), "--for", "30ms", "--vcd", dir / "button.vcd", "--quiet", "--pin",
                              "PJ0=0@5ms,1@7ms,0@10ms,1@12ms", "--pin", "PQ7=1@1ms,z@2ms"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string vcd = text(readFile(dir / "button.vcd"));
  EXPECT_EQ(vcdChanges(vcd, "PJ0"), (std::vector<std::pair<uint64_t, char>>{
                                        {0, 'z'}, {4'250, '1'}, {5'000'000, '0'}, {7'000'000, '1'}, {10'000'000, '0'}, {12'000'000, '1'}}))
      << "PJ0 floats until the image pulls it up, then follows --pin";
  EXPECT_EQ(vcdChanges(vcd, "PQ7"), (std::vector<std::pair<uint64_t, char>>{{0, 'z'}, {1'000'000, '1'}, {2'000'000, 'z'}}))
      << "a pin outside the usual trace is added to it";
  EXPECT_EQ(vcdChanges(vcd, "PN0").size(), 4u) << "floating, made an output, toggled at each of the two presses";
}

TEST(OwnImages, NmeaFedToUart2IsReadAndAnswered) {
  ScratchDir dir;
  writeFile(dir / "gps.nmea", {});
  const std::string nmea =
      "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
      "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
  writeFile(dir / "gps.nmea", std::vector<uint8_t>(nmea.begin(), nmea.end()));
  const Outcome run = runSim({image("uart2_line_reader"), "--for", "700ms", "--uart2-in", dir / "gps.nmea",
                              "--uart2-log", dir / "uart2.log", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream log(text(readFile(dir / "uart2.log")));
  std::string answer, time, byte;
  while (log >> time >> byte) answer += static_cast<char>(std::stoi(byte, nullptr, 16));
  EXPECT_EQ(answer, "GPGGA\r\nGPRMC\r\n");
}

TEST(OwnImages, BadPinStimuliAreRefusedInOneLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"PR0=1@0", "'PR0' is not a pin"},
      {"PJ0=2@1ms", "level '2' is not 0, 1 or z"},
      {"PJ0=1@5ms,0@5ms", "not after the one before it"},
      {"PJ0=1@5", "'5' is not a time"},
      {"PJ0", "no '=' between the pin and its levels"},
  };
  for (const auto& [spec, message] : cases) {
    const Outcome run = runSim({image("gpio_button"), "--for", "1ms", "--pin", spec});
    EXPECT_EQ(run.exitCode, 2) << spec;
    EXPECT_NE(run.err.find(message), std::string::npos) << spec << ": " << run.err;
  }
}

}  // namespace
}  // namespace tm4c::cli
