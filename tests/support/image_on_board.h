// A test image of tests/images (<name>.elf, built into TEST_IMAGES_DIR) on a
// fresh virtual board, with its pin changes recorded:
//   ImageOnBoard run("uart2_line_reader");
//   run.board.runFor(ms(10));
//   EXPECT_EQ(run.read32("goodSentences"), 1u);
#pragma once

#include <map>
#include <string>

#include "board/board.h"
#include "pin_record.h"

namespace tm4c::testing {

// The image named `name`, loaded once per test program.
inline const ElfImage& testImage(const std::string& name) {
  static std::map<std::string, ElfImage> loaded;
  auto it = loaded.find(name);
  if (it == loaded.end()) it = loaded.emplace(name, ElfImage::load(std::string(TEST_IMAGES_DIR) + "/" + name + ".elf")).first;
  return it->second;
}

struct ImageOnBoard {
  explicit ImageOnBoard(const std::string& name, BoardConfig config = {}) : board(testImage(name), config) {
    pins.attach(board);
  }

  uint32_t read32(const std::string& symbol) const { return board.read32(board.address(symbol)); }
  // A NUL-terminated string in the image's memory.
  std::string readString(const std::string& symbol, size_t limit = 256) const {
    std::string s;
    for (uint32_t a = board.address(symbol); s.size() < limit; ++a) {
      const char c = static_cast<char>(board.read8(a));
      if (!c) break;
      s += c;
    }
    return s;
  }

  Board board;
  PinRecord pins;
};

}  // namespace tm4c::testing
