// gdb-multiarch on the shipped fixture.elf alone, with no target: the source,
// the types of the variables, the register blocks by name and the line table
// are all in the image's debug information.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/elf_image.h"

namespace {

using tm4c::ElfImage;

const ElfImage& image() {
  static const ElfImage loaded = ElfImage::load(FIXTURE_ELF);
  return loaded;
}

// The first line of `file` that contains `text`, counted from 1; 0 if none.
int lineContaining(const std::string& file, const std::string& text) {
  std::ifstream in(file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (line.find(text) != std::string::npos) return n;
  return 0;
}

const std::string kFixtureSource = FIXTURE_SOURCE_DIR "/fixture.cpp";
// A line of the UART0 handler that carries code.
const int kClearLine = lineContaining(kFixtureSource, "UARTIntClear(UART0, ui32Status);");

// Runs gdb-multiarch in batch mode on the image with `commands`, and gives
// what each printed (stdout and stderr), by command.
std::map<std::string, std::string> gdbAnswers(const std::vector<std::string>& commands) {
  std::string line = "gdb-multiarch --batch -nx -ex 'set width 0' -ex 'set pagination off'";
  for (size_t i = 0; i < commands.size(); ++i)
    line += " -ex 'echo <<" + std::to_string(i) + ">>\\n' -ex '" + commands[i] + "'";
  line += " '" FIXTURE_ELF "' 2>&1";
  std::string out;
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return {};
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << "gdb-multiarch failed (install it with scripts/install-deps.sh): " << out;

  std::map<std::string, std::string> answers;
  for (size_t i = 0; i < commands.size(); ++i) {
    const std::string marker = "<<" + std::to_string(i) + ">>\n";
    const size_t start = out.find(marker);
    if (start == std::string::npos) continue;
    const size_t end = out.find("<<" + std::to_string(i + 1) + ">>\n", start);
    answers[commands[i]] = out.substr(start + marker.size(), end == std::string::npos ? end : end - start - marker.size());
  }
  return answers;
}

class GdbOnTheImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GT(kClearLine, 0) << kFixtureSource;
    answers_ = gdbAnswers(commands());
  }
  static std::vector<std::string> commands() {
    const std::string line = std::to_string(kClearLine);
    return {"list UARTIntHandler", "info macro __ARM_ARCH_7EM__", "ptype UART0",
            "print UART0",         "ptype GPIO_PORTN",            "print SYSCTL",
            "info line fixture.cpp:" + line, "break fixture.cpp:" + line, "print sizeof(txBuffer)",
            "print/x txBuffer",    "info address txPtr",          "ptype txPtr",
            "whatis txPtr",        "whatis txcomplete",           "info scope UARTIntHandler"};
  }
  static const std::string& answer(const std::string& command) { return answers_[command]; }

  static std::map<std::string, std::string> answers_;
};
std::map<std::string, std::string> GdbOnTheImage::answers_;

// Each command with text its answer must hold.
TEST_F(GdbOnTheImage, AnswersFromTheDebugInformation) {
  const std::string line = std::to_string(kClearLine);
  const struct {
    std::string command;
    std::vector<std::string> expected;
  } cases[] = {
      {"list UARTIntHandler", {"void UARTIntHandler(void) {"}},
      {"info macro __ARM_ARCH_7EM__", {"-D__ARM_ARCH_7EM__=1"}},  // macros recorded: built with -g3
      {"ptype UART0",
       {"type = struct UartRegs {", "volatile uint32_t DR;", "volatile uint32_t FR;", "volatile uint32_t IBRD;",
        "volatile uint32_t FBRD;", "volatile uint32_t LCRH;", "volatile uint32_t CTL;", "volatile uint32_t ICR;",
        "} * const"}},
      {"print UART0", {"(UartRegs * const) 0x4000c000"}},
      {"ptype GPIO_PORTN", {"type = struct GpioRegs {", "volatile uint32_t DATA[256];", "volatile uint32_t PCTL;"}},
      {"print SYSCTL", {"(SysCtlRegs * const) 0x400fe000"}},
      {"info line fixture.cpp:" + line, {"Line " + line + " of \"", "fixture.cpp\" starts at address 0x",
                                         "<UARTIntHandler()+"}},
      {"break fixture.cpp:" + line, {"Breakpoint 1 at 0x", "fixture.cpp, line " + line + "."}},
      {"print sizeof(txBuffer)", {"= 8"}},
      {"print/x txBuffer", {"= {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80}"}},
      {"ptype txPtr", {"type = unsigned char * volatile"}},
      {"whatis txPtr", {"type = U8 * volatile"}},
      {"whatis txcomplete", {"type = volatile uint8_t"}},
      {"info scope UARTIntHandler", {"Symbol ui32Status", "Symbol int_type"}},
  };
  for (const auto& c : cases) {
    const std::string& got = answer(c.command);
    for (const std::string& text : c.expected) EXPECT_NE(got.find(text), std::string::npos) << c.command << ":\n" << got;
  }
  for (const std::string& command : commands()) {
    const std::string& got = answer(command);
    EXPECT_EQ(got.find("unknown type"), std::string::npos) << command << ":\n" << got;
    EXPECT_EQ(got.find("No symbol"), std::string::npos) << command << ":\n" << got;
  }
}

TEST_F(GdbOnTheImage, PlacesVariablesAndLinesWhereTheImageAndLibdwDo) {
  const auto txPtr = image().symbol("txPtr");
  ASSERT_TRUE(txPtr);
  char address[16];
  std::snprintf(address, sizeof address, "0x%x", txPtr->address);
  EXPECT_NE(answer("info address txPtr").find("static storage at address " + std::string(address) + "."),
            std::string::npos)
      << answer("info address txPtr");

  const std::string& lineAnswer = answer("info line fixture.cpp:" + std::to_string(kClearLine));
  const std::string start = "starts at address 0x";
  const size_t at = lineAnswer.find(start);
  ASSERT_NE(at, std::string::npos) << lineAnswer;
  const auto where = image().sourceLine(static_cast<uint32_t>(std::stoul(lineAnswer.substr(at + start.size()), nullptr, 16)));
  ASSERT_TRUE(where);
  EXPECT_EQ(where->brief(), "fixture.cpp:" + std::to_string(kClearLine));
}

}  // namespace
