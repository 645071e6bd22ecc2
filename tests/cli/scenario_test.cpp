// Scenarios (--scenario) run as a CI job runs them: the fixture's own
// scenario and the example's pass in both run modes with the same lines; a
// fault planted in the firmware fails the step that states the behaviour;
// each way a scenario file can be wrong is one line with its line number; the
// pin, UART and memory judgements each pass and fail where they should.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_outputs.h"

namespace tm4c::cli {
namespace {

// The step lines and the verdict, without the summary that follows them.
std::string scenarioLines(const std::string& out) {
  std::string lines;
  for (const std::string& line : textLines(out))
    if (line.rfind("[", 0) == 0 || line.rfind("scenario ", 0) == 0) lines += line + "\n";
  return lines;
}

std::string withSteps(const std::string& steps) { return "name: a case\nsteps:\n" + steps; }

std::string writeScenario(const ScratchDir& dir, const std::string& text) {
  const std::string path = dir / "case.yaml";
  writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
  return path;
}

TEST(Scenario, ShippedScenariosPassTheSameInBothRunModes) {
  const struct {
    std::string image, scenario;
  } shipped[] = {
      {FIXTURE_ELF, std::string(SCENARIOS_DIR) + "/fixture.yaml"},
      {EXAMPLE_ELF, std::string(EXAMPLES_DIR) + "/blink_echo/blink_echo.yaml"},
  };
  for (const auto& s : shipped) {
    ScratchDir dir;
    const Outcome fast = runSim({s.image, "--scenario", s.scenario, "--junit", dir / "report.xml"});
    const Outcome slow = runSim({s.image, "--scenario", s.scenario, "--no-fast-forward"});
    ASSERT_EQ(fast.exitCode, 0) << s.scenario << "\n" << fast.out << fast.err;
    EXPECT_EQ(slow.exitCode, 0) << slow.out;
    EXPECT_EQ(scenarioLines(fast.out), scenarioLines(slow.out));
    EXPECT_NE(fast.out.find("PASSED"), std::string::npos);
    const std::string xml = fileText(dir / "report.xml");
    EXPECT_NE(xml.find("<testsuites tests=\"1\" failures=\"0\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<failure"), std::string::npos) << xml;
  }
}

// A fault planted in the fixture fails the step that states what it broke,
// with what was seen; the traces of the failed run are kept.
TEST(Scenario, PlantedFirmwareFaultsFailTheirStep) {
  const struct {
    std::string symbol;
    std::vector<uint8_t> bytes;
    std::string failedLine;  // the first FAIL
  } faults[] = {
      // A wrong byte in the walking-ones frame.
      {"txBuffer", {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x81},
       "FAIL line 12 wait-uart: no 01 02 04 08 10 20 40 80 on UART0 within 0.050000 s; it sent 01 02 04 08 10 20 40 81"},
      // No LED flash at all: the function returns at once (bx lr).
      {"flashStatusLed", {0x70, 0x47}, "FAIL line 15 expect-pin: PN0 over 0.500000 s: 0 rising edges"},
  };
  for (const auto& f : faults) {
    ScratchDir dir;
    writeFile(dir / "broken.elf", fixtureWithBytesAt(f.symbol, f.bytes));
    const Outcome run = runSim({dir / "broken.elf", "--scenario", std::string(SCENARIOS_DIR) + "/fixture.yaml",
                                "--junit", dir / "report.xml", "--vcd", dir / "trace.vcd"});
    EXPECT_EQ(run.exitCode, 6) << f.symbol << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(f.failedLine), std::string::npos) << f.symbol << "\n" << run.out;
    EXPECT_NE(run.out.find("FAILED"), std::string::npos) << run.out;
    EXPECT_NE(fileText(dir / "trace.vcd").find("$enddefinitions"), std::string::npos);
    const std::string xml = fileText(dir / "report.xml");
    EXPECT_NE(xml.find("failures=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure type=\""), std::string::npos) << xml;
  }
}

TEST(Scenario, BadFilesGiveOneLineWithTheirLineNumber) {
  const struct {
    std::string text;
    std::string error;  // after "case.yaml:"
  } cases[] = {
      {withSteps("  - jump: 10ms\n"), "3: unknown step 'jump'; the steps are"},
      {withSteps("  - wait-uart: {uart: zero, text: a, timeout: 1s}\n"), "3: uart 'zero' is not a number 0-7"},
      {withSteps("  - delay: 1s\n  - wait-uart: {uart: 0, text: a}\n"), "4: wait-uart needs timeout:"},
      {withSteps("  - expect-pin: {pin: PJ7, level: 1}\n"), "3: pin 'PJ7' is not a pin of the TM4C1294NCPDT"},
      {withSteps("  - wait-pin: {pin: PN0, edge: rising, timeout: 500}\n"), "3: timeout '500' has no unit"},
      {withSteps("  - write-uart: {uart: 0, bytes: \"1 02\"}\n"), "3: bytes '1 02' is not hex pairs"},
      {withSteps("  - write-uart: {uart: 0, txt: a}\n"), "3: unknown field 'txt' in write-uart"},
      {withSteps("  - expect-pin: {pin: PN0, toggles: 3}\n"), "3: toggles, period, frequency, duty and stays are judged over a window"},
      {withSteps("  - expect-memory: {symbol: nothingNamedSo, value: 1}\n"), "3: the image has no symbol 'nothingNamedSo'"},
      {withSteps("  - expect-register: {register: UART0.NOPE, value: 1}\n"), "3: the board has no register 'UART0.NOPE'"},
      {withSteps("  - wait-uart: {uart: 0, regex: \"(\", timeout: 1s}\n"), "3: regex '(' is not a regular expression"},
      {"name: a case\nsteps: []\n", "2: the scenario needs steps:"},
      {"name: a case\nsteps:\n  - delay: [1s\n", "4: not YAML"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Outcome run = runSim({FIXTURE_ELF, "--scenario", writeScenario(dir, c.text), "--vcd", dir / "trace.vcd"});
    EXPECT_EQ(run.exitCode, 2) << c.text << run.out << run.err;
    EXPECT_NE(run.err.find("case.yaml:" + c.error), std::string::npos) << c.text << "\n" << run.err;
    EXPECT_EQ(textLines(run.err).size(), 1u) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "trace.vcd")) << "no output before the inputs are good";
  }
}

// Each judgement on a firmware whose pins are known to the cycle: the timer
// image toggles PN0 every 1 ms ten times (a 2 ms period, duty 50%), then
// pulses PN1 ten times with a 625 us period.
TEST(Scenario, PinJudgementsPassAndFailWhereTheyShould) {
  const struct {
    std::string steps;
    bool passes;
    std::string line;  // in the output
  } cases[] = {
      {"  - expect-pin: {pin: PN0, for: 30ms, toggles: 10}\n", true, "10 toggles"},
      {"  - expect-pin: {pin: PN0, for: 30ms, toggles: 9}\n", false, "10 toggles; expected 9"},
      {"  - expect-pin: {pin: PN0, for: 30ms, period: 2ms}\n", true, "period 0.002 s"},
      {"  - expect-pin: {pin: PN0, for: 30ms, period: 2.1ms, tolerance: 2%}\n", false, "expected period 0.0021 s"},
      {"  - expect-pin: {pin: PN0, for: 30ms, frequency: 500Hz, duty: 50%}\n", true, "duty 50%"},
      {"  - expect-pin: {pin: PN0, for: 30ms, duty: 40%, tolerance: 5%}\n", false, "expected duty 40%"},
      {"  - wait-pin: {pin: PN0, edge: rising, timeout: 30ms}\n  - expect-pin: {pin: PN0, level: 1}\n", true,
       "PASS line 4 expect-pin: PN0 is high"},
      {"  - wait-pin: {pin: PN0, edge: falling, timeout: 30ms}\n  - expect-pin: {pin: PN0, level: 1}\n", false,
       "PN0 is low, expected high"},
      {"  - wait-pin: {pin: PN1, edge: rising, timeout: 30ms}\n  - expect-pin: {pin: PN1, for: 10ms, period: 625us}\n",
       true, "period 0.000625 s"},
      {"  - wait-pin: {pin: PN3, edge: any, timeout: 50ms}\n  - delay: 1ms\n", false,
       "no  edge on PN3 within 0.050000 s; it stayed low"},
      {"  - expect-pin: {pin: PN0, for: 30ms, stays: 0}\n", false, "PN0 changed to high where it was to stay low"},
      {"  - delay: 60ms\n  - expect-pin: {pin: PN0, for: 10ms, stays: 0}\n", true, "stayed low"},
      {"  - delay: 500us\n  - expect-memory: {symbol: timeouts0, value: 0}\n  - delay: 60ms\n"
       "  - expect-memory: {symbol: timeouts0, value: 10}\n",
       true, "timeouts0 (4 bytes) = 10"},
      {"  - delay: 60ms\n  - expect-register: {register: TIMER0.TAILR, value: 15999}\n", true, "TIMER0.TAILR = 0x00003E7F"},
      {"  - delay: 60ms\n  - expect-register: {register: GPION.DIR, value: 0x10, mask: 0x10}\n", false,
       "GPION.DIR = 0x00000007 (mask 0x00000010), expected 0x00000010"},
      {"  - delay: 60ms\n  - expect-register: {register: SYSCTL.RCGCTIMER, value: 1, mask: 1}\n", true,
       "SYSCTL.RCGCTIMER = 0x00000007 (mask 0x00000001)"},
      {"  - delay: 60ms\n  - expect-register: {register: WATCHDOG0.LOAD, value: 0}\n", false,
       "WATCHDOG0.LOAD = 0xFFFFFFFF, expected"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Outcome run = runSim({testImagePath("timer_toggle"), "--scenario", writeScenario(dir, withSteps(c.steps))});
    EXPECT_EQ(run.exitCode, c.passes ? 0 : 6) << c.steps << run.out << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << c.steps << "\n" << run.out;
  }
}

// UART judgements on the fixture's stream: a match uses up what it matched,
// so the first frame, sent once, is found once; a failed wait shows what came.
TEST(Scenario, UartJudgementsPassAndFailWhereTheyShould) {
  const std::string first = "  - wait-uart: {uart: 0, bytes: \"01 01 02 04 08 10 20 40\", timeout: 60ms}\n";
  const struct {
    std::string steps;
    std::vector<std::string> args;
    int exit;
    std::string line;
  } cases[] = {
      {first + first, {}, 6,
       "FAIL line 4 wait-uart: no 01 01 02 04 08 10 20 40 on UART0 within 0.060000 s; it sent 01 02 04 08 10 20 40 80 01 02"},
      {first + "  - wait-uart: {uart: 0, regex: '\\x80\\x01+\\x02', timeout: 60ms}\n", {}, 0,
       "PASS line 4 wait-uart: /\\x80\\x01+\\x02/ on UART0"},
      {"  - expect-no-uart: {uart: 2, for: 100ms}\n", {}, 0, "nothing on UART2 for 0.100000 s"},
      {"  - expect-no-uart: {uart: 0, for: 100ms}\n", {}, 6, "UART0 sent \"\\x01\" within 0.100000 s, where nothing was to come"},
      {"  - expect-no-uart: {uart: 0, for: 100ms, bytes: \"01 01\"}\n  - delay: 1ms\n", {}, 6,
       "UART0 sent 01 01 within"},
      {"  - delay: 2s\n", {"--for", "1s"}, 6, "FAIL line 3 delay: the run reached its --for 1.000000 s before this step was done"},
      {"  - write-uart: {uart: 0, text: \"ab\"}\n  - wait-uart: {uart: 0, text: b, timeout: 60ms}\n", {}, 0,
       "PASS line 4 wait-uart: \"b\" on UART0"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::vector<std::string> args{FIXTURE_ELF, "--scenario", writeScenario(dir, withSteps(c.steps))};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = runSim(args);
    EXPECT_EQ(run.exitCode, c.exit) << c.steps << run.out << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << c.steps << "\n" << run.out;
  }
}

// The watchdog image resets twice: its starved watchdog 0, then SYSRESETREQ.
// A reset waited for is taken with those before it, so each is seen once.
TEST(Scenario, ResetsAreJudgedByTheirCause) {
  const struct {
    std::string steps;
    int exit;
    std::string line;
  } cases[] = {
      {"  - expect-reset: {cause: watchdog, timeout: 100ms}\n  - expect-reset: {cause: software, timeout: 100ms}\n", 0,
       "PASS line 4 expect-reset: reset by software (AIRCR.SYSRESETREQ)"},
      {"  - expect-reset: {cause: software, timeout: 100ms}\n  - expect-reset: {cause: watchdog0}\n", 6,
       "FAIL line 4 expect-reset: no reset of that cause so far; none at all"},
      {"  - expect-reset: {cause: debugger, timeout: 100ms}\n", 6,
       "no reset of that cause within 0.100000 s; there were: watchdog 0, software (AIRCR.SYSRESETREQ)"},
      {"  - expect-reset: {cause: any}\n", 6, "no reset of that cause so far; none at all"},
      {"  - expect-reset: {cause: power}\n", 2, "case.yaml:3: cause 'power' is not any, software, watchdog"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Outcome run = runSim({testImagePath("watchdog_reset"), "--scenario", writeScenario(dir, withSteps(c.steps))});
    EXPECT_EQ(run.exitCode, c.exit) << c.steps << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.line), std::string::npos) << c.steps << "\n" << run.out << run.err;
  }
}

// The ADC image samples AIN0 (PE3) twice at once, then again 10 ms later,
// printing each code: a voltage set between them reaches the third.
TEST(Scenario, AnalogInputsAreSetFromTheScenario) {
  const struct {
    std::string steps;
    int exit;
    std::string line;
  } cases[] = {
      {"  - set-analog: {pin: PE3, volts: 1.65}\n  - wait-uart: {uart: 0, text: \"A2048 \", timeout: 20ms}\n"
       "  - wait-uart: {uart: 0, text: \"A2048 \", timeout: 20ms}\n  - set-analog: {pin: PE3, volts: 0.825}\n"
       "  - wait-uart: {uart: 0, text: \"A1024 \", timeout: 20ms}\n",
       0, "PASS line 7 wait-uart: \"A1024 \" on UART0"},
      {"  - set-analog: {pin: PN1, volts: 1}\n", 2, "case.yaml:3: pin PN1 has no analog input"},
      {"  - set-analog: {pin: PE3, volts: 5}\n", 2, "case.yaml:3: volts '5' is not a voltage 0-3.3"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const Outcome run = runSim({testImagePath("adc_sequencer"), "--scenario", writeScenario(dir, withSteps(c.steps))});
    EXPECT_EQ(run.exitCode, c.exit) << c.steps << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.line), std::string::npos) << c.steps << "\n" << run.out << run.err;
  }
}

TEST(Scenario, CommandLineRulesAreOneLineEach) {
  ScratchDir dir;
  const std::string s = writeScenario(dir, withSteps("  - delay: 1ms\n"));
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--scenario", s, "--scenario", s}, "--scenario given twice: a run judges one scenario"},
      {{"--junit", dir / "r.xml"}, "--junit needs --scenario"},
      {{"--scenario", s, "--junit", s}, "--junit"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{FIXTURE_ELF};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = runSim(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tm4c::cli
