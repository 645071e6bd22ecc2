// Memories kept across runs: --flash and --eeprom start from the file a run left and
// writes the final content back whole, so a settings store counts on from
// one run to the next; a file of the wrong size is refused before the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "sim_process.h"

namespace tm4c::cli {
namespace {

std::string image(const std::string& name) { return std::string(TEST_IMAGES_DIR) + "/" + name + ".elf"; }

constexpr size_t kFlashSize = 1 << 20;
constexpr size_t kBootCount = 0x00040004;  // the flash_store image's settings record, second word
constexpr size_t kEepromSize = 6 * 1024;
constexpr size_t kEepromBootCount = 16 * 4 + 4;  // the eeprom_store image's block 1, word 1

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

TEST(SavedMemory, FlashFileCarriesASettingsStoreFromRunToRun) {
  ScratchDir dir;
  const std::string flash = dir / "flash.bin";
  for (uint32_t run = 1; run <= 2; ++run) {
    const Outcome o = runSim({image("flash_store"), "--for", "50ms", "--flash", flash, "--quiet"});
    ASSERT_EQ(o.exitCode, exit_code::kOk) << o.err;
    const std::vector<uint8_t> content = readFile(flash);
    ASSERT_EQ(content.size(), kFlashSize);
    EXPECT_EQ(wordAt(content, kBootCount), run);
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"flash.bin"}) << "no temporary file left beside it";
}

TEST(SavedMemory, EepromFileCarriesASettingsStoreFromRunToRun) {
  ScratchDir dir;
  const std::string eeprom = dir / "settings.eeprom";
  for (uint32_t run = 1; run <= 2; ++run) {
    const Outcome o = runSim({image("eeprom_store"), "--for", "2ms", "--eeprom", eeprom, "--quiet"});
    ASSERT_EQ(o.exitCode, exit_code::kOk) << o.err;
    const std::vector<uint8_t> content = readFile(eeprom);
    ASSERT_EQ(content.size(), kEepromSize);
    EXPECT_EQ(wordAt(content, kEepromBootCount), run);
    EXPECT_EQ(wordAt(content, kEepromSize - 4), 0xFFFFFFFFu) << "words never written stay erased";
  }
}

TEST(SavedMemory, FlashFileOfTheWrongSizeIsRefused) {
  ScratchDir dir;
  writeFile(dir / "short.bin", std::vector<uint8_t>(1000, 0xFF));
  const Outcome o = runSim({image("flash_store"), "--for", "1ms", "--flash", dir / "short.bin"});
  EXPECT_EQ(o.exitCode, exit_code::kBadInput);
  EXPECT_NE(o.err.find("--flash file " + dir / "short.bin" + ": 1000 bytes where the memory holds 1048576"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(readFile(dir / "short.bin").size(), 1000u) << "left as it was";
}

}  // namespace
}  // namespace tm4c::cli
