// Source lines of the shipped image's code, as the board's reports give them:
// the same answers as binutils' addr2line over every instruction, the line
// that holds each routine's definition at its entry, and symbol names alone
// once the debug information is stripped.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/elf_image.h"

namespace {

using tm4c::ElfImage;

const ElfImage& image() {
  static const ElfImage loaded = ElfImage::load(FIXTURE_ELF);
  return loaded;
}

// Output of a shell command; fails the test when it does not exit 0.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// A temporary file removed when the object goes.
struct TempFile {
  std::string path;
  TempFile() {
    const char* dir = getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/source-line-test.XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
  }
  ~TempFile() { unlink(path.c_str()); }
};

// "file:line" as addr2line prints it, or "??:?" / "??:0" for no line.
std::string addr2lineAnswer(const std::optional<ElfImage::SourceLine>& where) {
  return where ? where->file + ":" + std::to_string(where->line) : "??";
}

std::string sourceLineText(const std::string& path, int line) {
  std::ifstream in(path);
  std::string text;
  for (int n = 1; n <= line && std::getline(in, text); ++n) {
  }
  return text;
}

// Every halfword of every routine: a Thumb instruction starts at any of them.
std::vector<uint32_t> codeAddresses() {
  std::vector<uint32_t> addresses;
  for (const auto& s : image().symbols())
    if (s.function)
      for (uint32_t offset = 0; offset < s.size; offset += 2) addresses.push_back((s.address & ~1u) + offset);
  return addresses;
}

TEST(SourceLines, AgreeWithAddr2lineOnEveryInstructionOfTheImage) {
  const std::vector<uint32_t> addresses = codeAddresses();
  ASSERT_GT(addresses.size(), 1000u);
  TempFile list;
  {
    std::ofstream out(list.path);
    for (uint32_t a : addresses) out << std::hex << "0x" << a << "\n";
  }
  std::istringstream answers(
      commandOutput("arm-none-eabi-addr2line -e '" FIXTURE_ELF "' < '" + list.path + "'"));
  size_t withLine = 0;
  for (uint32_t a : addresses) {
    std::string expected;
    ASSERT_TRUE(std::getline(answers, expected)) << "addr2line gave fewer answers than addresses";
    expected = expected.substr(0, expected.find(" (discriminator"));
    if (expected.rfind("??", 0) == 0 || expected.size() < 2 || expected.compare(expected.size() - 2, 2, ":0") == 0)
      expected = "??";
    const std::optional<ElfImage::SourceLine> where = image().sourceLine(a);
    withLine += where.has_value();
    EXPECT_EQ(addr2lineAnswer(where), expected) << "at " << image().symbolize(a);
  }
  EXPECT_GT(withLine, addresses.size() * 9 / 10) << "most of the code has a source line";
}

// A routine's first instruction belongs to the line that defines it.
TEST(SourceLines, NameTheDefinitionOfEachRoutineAtItsEntry) {
  const struct {
    const char* routine;
    const char* file;
  } routines[] = {
      {"ResetISR", "tm4c1294ncpdt_startup_ccs.cpp"},
      {"NmiSR", "tm4c1294ncpdt_startup_ccs.cpp"},
      {"FaultISR", "tm4c1294ncpdt_startup_ccs.cpp"},
      {"IntDefaultHandler", "tm4c1294ncpdt_startup_ccs.cpp"},
      {"main", "fixture.cpp"},
      {"UARTIntHandler", "fixture.cpp"},
      {"UARTSend", "fixture.cpp"},
      {"flashStatusLed", "fixture.cpp"},
      {"Enable_Interrupt_Tx_Transmission", "fixture.cpp"},
      {"ConfigureUART", "fixture.cpp"},
      {"GPS_Init", "fixture.cpp"},
  };
  for (const auto& r : routines) {
    const auto symbol = image().symbol(r.routine);
    ASSERT_TRUE(symbol) << r.routine;
    const uint32_t entry = symbol->address & ~1u;
    const auto where = image().sourceLine(entry);
    ASSERT_TRUE(where) << r.routine << " has no source line";
    EXPECT_EQ(where->brief().substr(0, where->brief().find(':')), r.file) << r.routine;
    EXPECT_NE(sourceLineText(where->file, where->line).find(std::string(r.routine) + "("), std::string::npos)
        << r.routine << " at " << where->brief() << ": " << sourceLineText(where->file, where->line);
    EXPECT_EQ(image().describe(entry), r.routine + (" at " + where->brief()));
  }
}

TEST(SourceLines, ImageWithoutDebugInformationStillNamesSymbols) {
  TempFile stripped;
  commandOutput("arm-none-eabi-strip --strip-debug -o '" + stripped.path + "' '" FIXTURE_ELF "'");
  const ElfImage plain = ElfImage::load(stripped.path);
  const uint32_t handler = plain.symbol("UARTIntHandler")->address & ~1u;
  for (uint32_t a : {handler, handler + 0x16}) {
    EXPECT_FALSE(plain.sourceLine(a)) << std::hex << a;
    EXPECT_EQ(plain.describe(a), image().symbolize(a));
  }
  EXPECT_EQ(plain.describe(handler), "UARTIntHandler");
  EXPECT_EQ(plain.describe(0x000ff000), "0x000ff000") << "no symbol, no line: the address";
}

// Copies share the debug information and outlive the original.
TEST(SourceLines, CopyOfTheImageAnswersAfterTheOriginalIsGone) {
  std::optional<ElfImage> original(ElfImage::load(FIXTURE_ELF));
  const ElfImage copy = *original;
  const uint32_t entry = original->symbol("main")->address & ~1u;
  const std::string expected = original->describe(entry);
  original.reset();
  EXPECT_EQ(copy.describe(entry), expected);
}

}  // namespace
