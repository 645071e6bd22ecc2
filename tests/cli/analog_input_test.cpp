// --analog and --die-temp as a user gives them: the adc_sequencer image
// prints what it converts ("A2048 T401": the AIN0 code, the temperature in
// tenths of a degree) on UART0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_outputs.h"
#include "sim_process.h"

namespace tm4c::cli {
namespace {

TEST(AnalogInput, VoltagesOverTimeFromTheCommandLineOrAFileReachTheAdc) {
  ScratchDir dir;
  writeFile(dir / "pe3.txt", {});
  const std::string samples = "# AIN0\n0 1.65V\n\n5ms 0.5\n";
  writeFile(dir / "pe3.txt", std::vector<uint8_t>(samples.begin(), samples.end()));
  for (const std::string& drive : {std::string("PE3=1.65V@0,0.5V@5ms"), "PE3=" + (dir / "pe3.txt")}) {
    const Outcome run = runSim({testImagePath("adc_sequencer"), "--for", "20ms", "--analog", drive, "--die-temp", "40",
                                "--uart0-log", dir / "uart0.log", "--quiet", "--strict"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(logText(dir / "uart0.log"), "A2048 T401\nA2048 T401\nA620 T401\n") << drive;
  }
}

struct BadAnalog {
  std::vector<std::string> args;
  int exitCode;
  const char* says;
};

TEST(AnalogInput, BadValuesAndFilesSayWhatToFix) {
  ScratchDir dir;
  const std::string unordered = "5ms 1\n1ms 2\n";
  writeFile(dir / "unordered.txt", std::vector<uint8_t>(unordered.begin(), unordered.end()));
  const BadAnalog cases[] = {
      {{"--analog", "PA0=1V@0"}, 2, "carries no analog input"},
      {{"--analog", "PE3=1.65@0,1@0"}, 2, "not after the one before"},
      {{"--analog", "PE3=fast@0"}, 2, "not a voltage"},
      {{"--analog", "PE3=1@0", "--analog", "PE3=2@0"}, 2, "given twice"},
      {{"--die-temp", "400"}, 2, "-40 to 125"},
      {{"--analog", "PE3=" + (dir / "missing.txt")}, 3, "cannot open the file of samples"},
      {{"--analog", "PE3=" + (dir / "unordered.txt")}, 3, "unordered.txt:2"},
  };
  for (const BadAnalog& c : cases) {
    std::vector<std::string> args{testImagePath("adc_sequencer"), "--for", "1ms", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = runSim(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
}

}  // namespace
}  // namespace tm4c::cli
