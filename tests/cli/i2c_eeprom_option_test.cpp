// --i2cN-eeprom as a user gives it: the i2c_eeprom image writes a boot count
// into the part and reads it back, the file carries it to the next run, and
// the VCD is the same with and without fast-forward.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "run_outputs.h"
#include "sim_process.h"

namespace tm4c::cli {
namespace {

constexpr size_t kPartSize = 4096, kCountAt = 0x10;

Outcome runImage(const ScratchDir& dir, const std::string& part, const std::string& name, bool fastForward = true) {
  std::vector<std::string> args{testImagePath("i2c_eeprom"), "--for", "20ms", "--quiet", "--i2c0-eeprom", "0x50:4K:" + dir / part,
                                "--uart0-log", dir / (name + ".log"), "--vcd", dir / (name + ".vcd")};
  if (!fastForward) args.push_back("--no-fast-forward");
  return runSim(args);
}

TEST(I2cEepromOption, ThePartsFileCarriesTheBootCountToTheNextRun) {
  ScratchDir dir;
  for (uint32_t run = 1; run <= 2; ++run) {
    const std::string name = "run" + std::to_string(run);
    const Outcome o = runImage(dir, "part.bin", name);
    ASSERT_EQ(o.exitCode, exit_code::kOk) << o.err;
    EXPECT_EQ(o.err, "");
    const std::string count = std::to_string(run);
    EXPECT_EQ(logText(dir / (name + ".log")), "boot " + count + "\r\nwritten after 46 NACKs\r\nread 0" + count +
                                                  " 4F 4B\r\n0x3C: NACK\r\n");
    const std::vector<uint8_t> content = readFile(dir / "part.bin");
    ASSERT_EQ(content.size(), kPartSize);
    EXPECT_EQ(content[kCountAt], run);
    EXPECT_EQ(std::string(content.begin() + kCountAt + 1, content.begin() + kCountAt + 3), "OK");
    EXPECT_EQ(content[kCountAt + 3], 0xFF) << "bytes never written stay erased";
  }
}

TEST(I2cEepromOption, FastForwardWritesTheSameBusAndPart) {
  ScratchDir dir;
  ASSERT_EQ(runImage(dir, "fast.bin", "fast").exitCode, exit_code::kOk);
  ASSERT_EQ(runImage(dir, "exact.bin", "exact", false).exitCode, exit_code::kOk);
  EXPECT_TRUE(readFile(dir / "fast.vcd") == readFile(dir / "exact.vcd")) << "the two modes wrote different VCDs";
  EXPECT_EQ(readFile(dir / "fast.bin"), readFile(dir / "exact.bin"));
  EXPECT_EQ(readFile(dir / "fast.log"), readFile(dir / "exact.log"));
}

}  // namespace
}  // namespace tm4c::cli
