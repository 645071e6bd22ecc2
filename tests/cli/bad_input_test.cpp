// tm4c-sim given what a user can get wrong: a missing, foreign, truncated or
// badly linked image, bad option values, outputs it cannot write and inputs
// it cannot read. Each must end with a non-zero exit status and one line on
// stderr that names the problem, without a crash and without leaving an
// output file behind. And a good run, whose files are complete and the same
// on every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/elf_image.h"
#include "sim_process.h"

namespace tm4c::cli {
namespace {

using Field = ProgramHeaders::Field;

// Prepares the inputs of a case in `dir`; runs before the command line is
// built.
using Prepare = std::function<void(const ScratchDir& dir)>;

// The fixture image with its program headers changed by `patch`, as fw.elf.
Prepare patchedImage(std::function<void(ProgramHeaders&)> patch) {
  return [patch](const ScratchDir& dir) {
    std::vector<uint8_t> elf = readFile(FIXTURE_ELF);
    ProgramHeaders headers(elf);
    patch(headers);
    writeFile(dir / "fw.elf", elf);
  };
}

// The first bytes of the fixture image, as fw.elf; `length` picks how many
// from its headers.
Prepare truncatedImage(std::function<size_t(ProgramHeaders&, size_t fileSize)> length) {
  return [length](const ScratchDir& dir) {
    std::vector<uint8_t> elf = readFile(FIXTURE_ELF);
    ProgramHeaders headers(elf);
    elf.resize(length(headers, elf.size()));
    writeFile(dir / "fw.elf", elf);
  };
}

Prepare file(const std::string& name, const std::string& text) {
  return [=](const ScratchDir& dir) { writeFile(dir / name, std::vector<uint8_t>(text.begin(), text.end())); };
}

// A symbolic link `name` in the case's directory pointing at `target`
// ("{dir}" expanded).
Prepare symlinkTo(const std::string& name, const std::string& target) {
  return [=](const ScratchDir& dir) {
    std::string to = target;
    if (to.rfind("{dir}", 0) == 0) to = dir.path().string() + to.substr(5);
    std::filesystem::create_symlink(to, dir.path() / name);
  };
}

Prepare hardLink(const std::string& name, const std::string& existing) {
  return [=](const ScratchDir& dir) { std::filesystem::create_hard_link(dir / existing, dir / name); };
}

Prepare both(Prepare a, Prepare b) {
  return [=](const ScratchDir& dir) {
    a(dir);
    b(dir);
  };
}

// Moves segment `index` to `address` (load and run address both).
void move(ProgramHeaders& h, size_t index, uint32_t address) {
  h.set(index, Field::PhysAddr, address);
  h.set(index, Field::VirtAddr, address);
}

struct BadInput {
  const char* name;
  Prepare prepare;  // may be empty
  // The command line; "{elf}" is the fixture image, "{dir}" the case's
  // scratch directory.
  std::vector<std::string> args;
  const char* phrase;  // the stderr line must contain it
  int exitCode;        // as documented in --help
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// Outputs every case asks for, so a case also shows that nothing is left.
const std::vector<std::string> kOutputs = {"--vcd", "{dir}/out.vcd", "--uart0-log", "{dir}/out.log"};

std::vector<std::string> withOutputs(std::vector<std::string> args) {
  args.insert(args.end(), kOutputs.begin(), kOutputs.end());
  return args;
}

const BadInput kBadInputs[] = {
    // The image file.
    {"MissingFile", {}, withOutputs({"{dir}/missing.elf", "--for", "50ms"}), "cannot open", 3},
    {"DirectoryAsImage", {}, withOutputs({"{dir}", "--for", "50ms"}), "is a directory", 3},
    {"TextFile", file("fw.elf", "S00F000068656C6C6F202020202000003C\n"), withOutputs({"{dir}/fw.elf", "--for", "50ms"}),
     "not an ELF file", 3},
    {"EmptyFile", file("fw.elf", ""), withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "not an ELF file", 3},
    {"HostProgram", {}, withOutputs({"/bin/true", "--for", "50ms"}), "not a 32-bit ARM", 3},
    {"TruncatedInIdent", truncatedImage([](ProgramHeaders&, size_t) { return 10; }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "truncated", 3},
    {"TruncatedAfterElfHeader", truncatedImage([](ProgramHeaders& h, size_t) { return h.headerSize(); }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "truncated", 3},
    {"TruncatedInProgramHeaders",
     truncatedImage([](ProgramHeaders& h, size_t) { return h.tableOffset() + h.entrySize() + h.entrySize() / 2; }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "truncated", 3},
    {"TruncatedInFirstSegment",
     truncatedImage([](ProgramHeaders& h, size_t) {
       size_t first = h.loadedFromFile().at(0);
       return h.get(first, Field::Offset) + h.get(first, Field::FileSize) / 2;
     }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "truncated", 3},
    {"TruncatedInSectionHeaders", truncatedImage([](ProgramHeaders&, size_t size) { return size - 20; }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "truncated", 3},
    {"SegmentBytesPastEndOfFile",
     patchedImage([](ProgramHeaders& h) { h.set(h.loadedFromFile().at(0), Field::Offset, 0x7FFFFFF0); }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "runs past the end of the file", 3},
    {"SegmentWithMoreFileBytesThanMemory",
     patchedImage([](ProgramHeaders& h) {
       const size_t first = h.loadedFromFile().at(0);
       h.set(first, Field::MemSize, h.get(first, Field::FileSize) - 4);
     }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "more file bytes than memory bytes", 3},
    {"SegmentWithFileBytesAndNoMemory",
     patchedImage([](ProgramHeaders& h) { h.set(h.loadedFromFile().at(1), Field::MemSize, 0); }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "more file bytes than memory bytes", 3},

    // The image's layout against the chip's memory.
    {"NoSegmentInFlash",
     patchedImage([](ProgramHeaders& h) {
       uint32_t address = 0x20010000;
       for (size_t i : h.loadedFromFile()) move(h, i, address += 0x4000);
     }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "outside the 1 MiB flash", 3},
    {"VectorTableNotAtZero", patchedImage([](ProgramHeaders& h) { move(h, h.loadedFromFile().at(0), 0x00040000); }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "no segment loads at 0x00000000", 3},
    {"SegmentsOverlap",
     patchedImage([](ProgramHeaders& h) {
       auto loaded = h.loadedFromFile();
       h.set(loaded.at(1), Field::PhysAddr, h.get(loaded.at(0), Field::PhysAddr) + 0x100);
     }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "overlap", 3},
    {"SegmentAcrossEndOfFlash",
     patchedImage([](ProgramHeaders& h) { move(h, h.loadedFromFile().at(1), 0x000FFFFC); }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "outside the 1 MiB flash", 3},
    {"SegmentInNoMemory", patchedImage([](ProgramHeaders& h) { move(h, h.loadedFromFile().at(1), 0x60000000); }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "outside the 1 MiB flash", 3},
    {"SegmentUsedOutsideMemory",
     patchedImage([](ProgramHeaders& h) {
       for (size_t i : h.loadedFromFile())
         if (h.get(i, Field::VirtAddr) >= 0x20000000) h.set(i, Field::VirtAddr, 0x70000000);
     }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "outside flash (0x00000000, 1 MiB) and SRAM", 3},
    {"SegmentWrapsAddressSpace",
     patchedImage([](ProgramHeaders& h) { h.set(h.loadedFromFile().at(1), Field::VirtAddr, 0xFFFFFFF0); }),
     withOutputs({"{dir}/fw.elf", "--for", "50ms"}), "top of the 32-bit address space", 3},

    // Option values and the command line's shape.
    {"NegativeDuration", {}, withOutputs({"{elf}", "--for=-1s"}), "--for -1s: not a positive duration", 2},
    {"UnknownUnit", {}, withOutputs({"{elf}", "--for", "5parsecs"}), "--for 5parsecs", 2},
    {"ZeroDuration", {}, withOutputs({"{elf}", "--for", "0s"}), "--for 0s", 2},
    {"DurationMissing", {}, {"{elf}", "--vcd", "{dir}/out.vcd", "--for"}, "--for needs a value", 2},
    {"DurationTooLong", {}, withOutputs({"{elf}", "--for", "99999999999h"}), "longer than the longest run, 5124h", 2},
    {"UnknownOption", {}, withOutputs({"{elf}", "--for", "50ms", "--turbo"}), "unknown option --turbo", 2},
    {"TwoImages", {}, withOutputs({"{elf}", "{elf}", "--for", "50ms"}), "more than one firmware file", 2},
    {"NoImage", {}, withOutputs({"--for", "50ms"}), "no firmware file", 2},
    {"NoArguments", {}, {}, "no firmware file", 2},
    {"SameFileForBothOutputs", {}, {"{elf}", "--for", "50ms", "--vcd", "{dir}/out", "--uart0-log", "{dir}/out"},
     "--uart0-log {dir}/out is also --vcd", 2},
    {"OutputOverwritesImage", file("fw.elf", ""), {"{dir}/fw.elf", "--for", "50ms", "--vcd", "{dir}/fw.elf"},
     "is also the firmware file", 2},
    {"OptionLookingValue", {}, withOutputs({"{elf}", "--for", "-1s"}),
     "--for needs a value, but -1s looks like an option; if it is the value, write --for=-1s", 2},
    {"OptionAsOutputName", {}, {"{elf}", "--for", "50ms", "--vcd", "--quiet"}, "write --vcd=--quiet", 2},
    {"RepeatedOption", {}, {"{elf}", "--for", "50ms", "--vcd", "{dir}/a.vcd", "--vcd", "{dir}/b.vcd"},
     "--vcd given twice", 2},
    {"RepeatedFlag", {}, withOutputs({"{elf}", "--for", "50ms", "--quiet", "--quiet"}), "--quiet given twice", 2},
    {"RepeatedJoinedOption", {}, withOutputs({"{elf}", "--for=50ms", "--for=1s"}), "--for given twice", 2},
    {"FlagWithValue", {}, withOutputs({"{elf}", "--for", "50ms", "--quiet=yes"}), "--quiet takes no value", 2},
    {"EmptyJoinedValue", {}, withOutputs({"{elf}", "--for="}), "--for= needs a value", 2},
    // An unset shell variable: --vcd "$OUT".
    {"EmptySeparateValue", {}, {"{elf}", "--for", "50ms", "--vcd", ""}, "--vcd needs a value, but was given an empty one", 2},
    {"GdbPortZero", {}, withOutputs({"{elf}", "--gdb", "0"}), "--gdb 0: not a port", 2},
    {"GdbPortTooLarge", {}, withOutputs({"{elf}", "--gdb", "65536"}), "--gdb 65536: out of range", 2},
    {"GdbPortNotANumber", {}, withOutputs({"{elf}", "--gdb", "x11"}), "--gdb x11: not a number", 2},
    {"GdbWaitWithoutGdb", {}, withOutputs({"{elf}", "--gdb-wait"}), "--gdb-wait needs --gdb", 2},
    {"RealtimeBothWays", {}, withOutputs({"{elf}", "--realtime", "--no-realtime"}), "contradict", 2},
    {"SramSeedTooLarge", {}, withOutputs({"{elf}", "--sram-seed", "0x100000000"}), "--sram-seed 0x100000000: out of range",
     2},
    {"SramSeedNotANumber", {}, withOutputs({"{elf}", "--sram-seed", "12ab"}), "--sram-seed 12ab: not a number", 2},
    {"VcdBusWithoutVcd", {}, {"{elf}", "--vcd-bus"}, "--vcd-bus needs --vcd", 2},
    // --i2cN-eeprom ADDR:SIZE[:FILE].
    {"I2cEepromWithoutSize", {}, withOutputs({"{elf}", "--i2c0-eeprom", "0x50"}),
     "--i2c0-eeprom 0x50: give ADDR:SIZE or ADDR:SIZE:FILE", 2},
    {"I2cEepromSizeNoPartHas", {}, withOutputs({"{elf}", "--i2c0-eeprom", "0x50:3K"}),
     "--i2c0-eeprom 0x50:3K: not the size of a 24C part", 2},
    {"I2cEepromTooLarge", {}, withOutputs({"{elf}", "--i2c9-eeprom", "0x50:256K"}),
     "--i2c9-eeprom 0x50:256K: not the size of a 24C part", 2},
    {"I2cEepromSizeNotANumber", {}, withOutputs({"{elf}", "--i2c0-eeprom", "0x50:big"}),
     "--i2c0-eeprom 0x50:big: big is not a size in bytes (128 to 128K)", 2},
    {"I2cEepromReservedAddress", {}, withOutputs({"{elf}", "--i2c0-eeprom", "0x05:256"}),
     "--i2c0-eeprom 0x05:256: a part of this size answers at 1 device address(es) from ADDR; give ADDR in 0x08-0x77", 2},
    {"I2cEepromAddressNotAligned", {}, withOutputs({"{elf}", "--i2c0-eeprom", "0x51:2K"}),
     "answers at 8 device address(es) from ADDR; give ADDR in 0x08-0x77, a multiple of 8", 2},
    {"I2cEepromAddressNotANumber", {}, withOutputs({"{elf}", "--i2c0-eeprom", "eeprom:2K"}),
     "--i2c0-eeprom eeprom:2K: eeprom is not a 7-bit device address (0x08-0x77)", 2},
    {"I2cEepromEmptyFile", {}, withOutputs({"{elf}", "--i2c0-eeprom", "0x50:2K:"}), "no FILE after the second ':'", 2},
    {"I2cEepromNoSuchBus", {}, withOutputs({"{elf}", "--i2c10-eeprom", "0x50:2K"}), "unknown option --i2c10-eeprom", 2},
    {"I2cEepromFileIsVcd", {}, {"{elf}", "--for", "50ms", "--vcd", "{dir}/out", "--i2c0-eeprom", "0x50:2K:{dir}/out"},
     "is also --i2c0-eeprom", 2},

    // An output that is an input or another output, however it is spelled.
    {"OutputIsImageSpelledDifferently", file("fw.elf", "image"),
     {"{dir}/fw.elf", "--for", "50ms", "--vcd", "{dir}/./fw.elf"}, "--vcd {dir}/./fw.elf is also the firmware file", 2},
    {"OutputIsImageThroughLink", both(file("fw.elf", "image"), symlinkTo("link", "{dir}/fw.elf")),
     {"{dir}/fw.elf", "--for", "50ms", "--uart0-log", "{dir}/link"}, "is also the firmware file", 2},
    {"LogIsUartInputThroughHardLink", both(file("in.bin", "hello"), hardLink("same.bin", "in.bin")),
     {"{elf}", "--for", "50ms", "--uart0-in", "{dir}/in.bin", "--uart0-log", "{dir}/same.bin"},
     "--uart0-log {dir}/same.bin is also --uart0-in ({dir}/in.bin)", 2},
    {"OutputsSpelledDifferently", {}, {"{elf}", "--for", "50ms", "--vcd", "{dir}/out", "--uart0-log", "{dir}/./out"},
     "--uart0-log {dir}/./out is also --vcd ({dir}/out)", 2},
    {"SummaryIsVcd", {}, {"{elf}", "--for", "50ms", "--vcd", "{dir}/out", "--summary-json", "{dir}//out"},
     "--summary-json {dir}//out is also --vcd", 2},
    {"OutputsThroughLink", both(file("out.vcd", "old"), symlinkTo("link", "out.vcd")),
     {"{elf}", "--for", "50ms", "--vcd", "{dir}/out.vcd", "--uart0-log", "{dir}/link"}, "is also --vcd", 2},

    // Outputs that cannot be written. Tests may run as root, whom permission
    // bits do not stop, so these are paths that cannot exist.
    {"VcdInMissingDirectory", {}, {"{elf}", "--for", "50ms", "--vcd", "{dir}/no/such/dir/out.vcd"},
     "cannot write the VCD file", 4},
    {"VcdUnderRegularFile", file("plain", "x"), {"{elf}", "--for", "50ms", "--vcd", "{dir}/plain/out.vcd"},
     "cannot write the VCD file", 4},
    {"VcdIsDirectory", {}, {"{elf}", "--for", "50ms", "--vcd", "{dir}"}, "is a directory", 4},
    {"LogInMissingDirectory", {}, {"{elf}", "--for", "50ms", "--uart0-log", "{dir}/no/such/dir/out.log"},
     "cannot write the UART log", 4},
    {"LinkToNothing", symlinkTo("out.vcd", "{dir}/missing"), {"{elf}", "--for", "50ms", "--vcd", "{dir}/out.vcd"},
     "is a symbolic link to nothing", 4},
    {"LinkLoop", both(symlinkTo("a.vcd", "{dir}/b.vcd"), symlinkTo("b.vcd", "{dir}/a.vcd")),
     {"{elf}", "--for", "50ms", "--vcd", "{dir}/a.vcd"}, "a.vcd: it is a symbolic link that leads round in a loop; remove", 4},
    {"LogUnderRegularFile", file("plain", "x"),
     {"{elf}", "--for", "50ms", "--vcd", "{dir}/out.vcd", "--uart0-log", "{dir}/plain/out.log"},
     "cannot write the UART log", 4},

    // Inputs that cannot be read.
    {"UartInputMissing", {}, withOutputs({"{elf}", "--for", "50ms", "--uart0-in", "{dir}/missing.bin"}),
     "cannot read the --uart0-in file", 3},
    {"UartInputIsDirectory", {}, withOutputs({"{elf}", "--for", "50ms", "--uart0-in", "{dir}"}), "is a directory", 3},
    {"UartInputNeverEnds", {}, withOutputs({"{elf}", "--for", "50ms", "--uart0-in", "/dev/zero"}), "more than 64 MiB", 3},
    {"I2cEepromFileOfAnotherSize", file("part.bin", "short"),
     withOutputs({"{elf}", "--for", "50ms", "--i2c3-eeprom", "0x50:32K:{dir}/part.bin"}),
     "cannot start from the --i2c3-eeprom file {dir}/part.bin: 5 bytes where the memory holds 32768", 3},
};

std::string expand(std::string text, const ScratchDir& dir) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{elf}", FIXTURE_ELF},
                                   std::pair<std::string, std::string>{"{dir}", dir.path().string()}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

bool isDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// "tm4c-sim: something\n" and nothing more.
bool isOneLine(const std::string& s) {
  const std::string prefix = "tm4c-sim: ";
  return s.rfind(prefix, 0) == 0 && s.size() > prefix.size() + 1 && s.find('\n') == s.size() - 1;
}

// "<ns> <byte in two lower-case hex digits>"
bool isLogLine(const std::string& s) {
  const size_t space = s.find(' ');
  return space != std::string::npos && isDigits(s.substr(0, space)) && s.size() == space + 3 &&
         s.find_first_not_of("0123456789abcdef", space + 1) == std::string::npos;
}

// Every entry of a directory: its name, and its bytes or where it links to.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const ScratchDir& dir) {
  Snapshot files;
  for (const auto& name : dir.entries()) {
    const std::filesystem::path path = dir.path() / name;
    if (std::filesystem::is_symlink(path)) {
      files[name] = "-> " + std::filesystem::read_symlink(path).string();
    } else if (std::filesystem::is_regular_file(path)) {
      const std::vector<uint8_t> bytes = readFile(path.string());
      files[name] = std::string(bytes.begin(), bytes.end());
    } else {
      files[name] = "(other)";
    }
  }
  return files;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, FailsWithOneLineNamingTheProblemAndLeavesNoOutput) {
  const BadInput& c = GetParam();
  ScratchDir dir;
  if (c.prepare) c.prepare(dir);
  const Snapshot before = snapshot(dir);
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(expand(a, dir));

  const Outcome run = runSim(args);

  ASSERT_FALSE(run.timedOut) << "still running after the time limit";
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\nstderr:\n" << run.err;
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_TRUE(isOneLine(run.err)) << "want one line, got:\n" << run.err;
  EXPECT_NE(run.err.find(expand(c.phrase, dir)), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("guest:"), std::string::npos) << run.err;
  EXPECT_TRUE(snapshot(dir) == before) << "the run created, removed or changed files";
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return info.param.name; });

// --- A good run -------------------------------------------------------------

struct GoodRun {
  Outcome outcome;
  std::vector<uint8_t> vcd, log;
  std::vector<std::string> files;
};

GoodRun runGood(const std::vector<std::string>& extra = {}) {
  ScratchDir dir;
  GoodRun run;
  std::vector<std::string> args = {FIXTURE_ELF, "--for", "50ms", "--vcd", dir / "trace.vcd", "--uart0-log", dir / "uart0.log"};
  args.insert(args.end(), extra.begin(), extra.end());
  run.outcome = runSim(args);
  run.files = dir.entries();
  if (run.outcome.exited && run.outcome.exitCode == 0) {
    run.vcd = readFile(dir / "trace.vcd");
    run.log = readFile(dir / "uart0.log");
  }
  return run;
}

TEST(GoodRunTest, LeavesCompleteFilesThatAreTheSameOnEveryRun) {
  const GoodRun first = runGood();
  ASSERT_TRUE(first.outcome.exited) << "ended by signal " << first.outcome.signal;
  ASSERT_EQ(first.outcome.exitCode, 0) << first.outcome.err;
  EXPECT_EQ(first.outcome.err, "");
  EXPECT_EQ(first.files, (std::vector<std::string>{"trace.vcd", "uart0.log"})) << "a .partial left over?";

  const std::string vcd(first.vcd.begin(), first.vcd.end());
  EXPECT_NE(vcd.find("$enddefinitions $end"), std::string::npos);
  // It ends with the end time: a timestamp at or past the 50 ms asked for.
  ASSERT_GT(vcd.size(), 2u);
  const std::string last = vcd.substr(vcd.rfind('\n', vcd.size() - 2) + 1);
  ASSERT_TRUE(last.size() > 2 && last[0] == '#' && isDigits(last.substr(1, last.size() - 2)) && last.back() == '\n')
      << "no end time: " << last;
  EXPECT_GE(std::stoull(last.substr(1)), 50'000'000ull);  // in ns

  // Every log line is "<ns> <hex byte>"; 50 ms at 4800 baud holds a couple of dozen bytes.
  std::istringstream log(std::string(first.log.begin(), first.log.end()));
  size_t lines = 0;
  for (std::string line; std::getline(log, line); ++lines)
    EXPECT_TRUE(isLogLine(line)) << line;
  EXPECT_GE(lines, 16u);

  const GoodRun second = runGood();
  ASSERT_EQ(second.outcome.exitCode, 0) << second.outcome.err;
  EXPECT_TRUE(second.vcd == first.vcd) << "the VCD differs between two runs";
  EXPECT_TRUE(second.log == first.log) << "the UART log differs between two runs";

  // Another SRAM power-up pattern: a start-up that initialises every variable
  // it reads leaves the same files.
  const GoodRun otherSeed = runGood({"--sram-seed", "0xdeadbeef"});
  ASSERT_EQ(otherSeed.outcome.exitCode, 0) << otherSeed.outcome.err;
  EXPECT_TRUE(otherSeed.vcd == first.vcd) << "the VCD depends on the SRAM pattern";
  EXPECT_TRUE(otherSeed.log == first.log) << "the UART log depends on the SRAM pattern";
}

// The summary without its wall-time line, which is the one thing that differs.
std::string withoutWallTime(const std::string& summary) {
  std::istringstream in(summary);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("wall time:", 0) != 0) kept += line + "\n";
  return kept;
}

TEST(GoodRunTest, BlockByBlockWritesTheSameFilesAndSummaryAsFastForward) {
  std::vector<uint8_t> vcd[2], log[2];
  std::string summary[2];
  for (bool fast : {false, true}) {
    ScratchDir dir;
    std::vector<std::string> args = {FIXTURE_ELF, "--for", "2s", "--vcd", dir / "trace.vcd", "--uart0-log",
                                     dir / "uart0.log"};
    if (!fast) args.push_back("--no-fast-forward");
    const Outcome run = runSim(args);
    ASSERT_TRUE(run.exited && run.exitCode == 0) << run.err;
    vcd[fast] = readFile(dir / "trace.vcd");
    log[fast] = readFile(dir / "uart0.log");
    summary[fast] = withoutWallTime(run.out);
  }
  EXPECT_GT(log[1].size(), 1000u);
  EXPECT_TRUE(vcd[0] == vcd[1]) << "the VCD differs";
  EXPECT_TRUE(log[0] == log[1]) << "the UART log differs";
  EXPECT_EQ(summary[0], summary[1]);
}

// --- The loader on damaged bytes, in process ------------------------------------

// Every proper prefix of the image is a truncated file: the loader must say so
// with an ImageError, whatever libelf makes of the header.
TEST(ElfImageBytes, EveryTruncationIsAnImageError) {
  const std::vector<uint8_t> elf = readFile(FIXTURE_ELF);
  ASSERT_NO_THROW(ElfImage::fromBytes(elf, "fixture.elf"));
  for (size_t length = 0; length < elf.size(); ++length) {
    const std::vector<uint8_t> prefix(elf.begin(), elf.begin() + static_cast<std::ptrdiff_t>(length));
    try {
      ElfImage::fromBytes(prefix, "prefix");
      ADD_FAILURE() << "the first " << length << " bytes load";
    } catch (const ImageError& e) {
      const std::string what = e.what();
      ASSERT_EQ(what.rfind("prefix: ", 0), 0u) << what;
      ASSERT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

// --- Input on the receive line ---------------------------------------------

// --uart0-in feeds the file into PA0 from 100 ms on; the firmware echoes it,
// so its bytes appear in the UART0 log, in order, after that time.
TEST(Uart0Input, IsFedIntoPa0AndComesBackInTheLog) {
  ScratchDir dir;
  writeFile(dir / "in.bin", {'h', 'e', 'l', 'l', 'o'});
  const Outcome run = runSim({FIXTURE_ELF, "--for", "300ms", "--uart0-in", dir / "in.bin", "--uart0-log",
                              dir / "uart0.log", "--quiet"});
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> bytes = readFile(dir / "uart0.log");
  std::istringstream log(std::string(bytes.begin(), bytes.end()));
  std::string echoed;
  unsigned long long ns;
  unsigned value;
  while (log >> ns >> std::hex >> value >> std::dec)
    if (ns > 100'000'000ull && value >= 'a' && value <= 'z') echoed += static_cast<char>(value);
  EXPECT_EQ(echoed, "hello");
}

// --- A firmware that faults ---------------------------------------------------

// The fixture image with an undefined instruction where main begins: the
// processor takes a hard fault and parks in FaultISR. The run stops there,
// says so on stderr in one line and exits 1, and its trace files are kept.
TEST(FaultingFirmware, EndsTheRunWithTheHandlerItHaltedInAndExitsOne) {
  ScratchDir dir;
  std::vector<uint8_t> elf = readFile(FIXTURE_ELF);
  const uint32_t main = ElfImage::fromBytes(elf, "fixture.elf").symbol("main")->address & ~1u;
  ProgramHeaders headers(elf);
  bool patched = false;
  for (size_t i : headers.loadedFromFile()) {
    const uint32_t start = headers.get(i, Field::PhysAddr), size = headers.get(i, Field::FileSize);
    if (main < start || main - start >= size) continue;
    const uint32_t at = headers.get(i, Field::Offset) + (main - start);
    elf[at] = 0x00;  // udf #0
    elf[at + 1] = 0xDE;
    patched = true;
  }
  ASSERT_TRUE(patched);
  writeFile(dir / "fw.elf", elf);

  const Outcome run = runSim({dir / "fw.elf", "--for", "1s", "--vcd", dir / "trace.vcd"});
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("tm4c-sim: firmware halted in FaultISR"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("fault:           halted in FaultISR (exception 3, hard fault)"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(" at tm4c1294ncpdt_startup_ccs.cpp:"), std::string::npos) << "the source line: " << run.out;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fw.elf", "trace.vcd"}));
}

}  // namespace
}  // namespace tm4c::cli
