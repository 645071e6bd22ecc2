// A test image of tests/images (<name>.elf, built into TEST_IMAGES_DIR) on a
// fresh virtual board, with its pin changes recorded:
//   ImageOnBoard run("uart2_line_reader");
//   run.board.runFor(ms(10));
//   EXPECT_EQ(run.read32("goodSentences"), 1u);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "board/board.h"
#include "board_state.h"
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

  // Registers, counts and reports, for comparing two runs.
  std::string state() const {
    std::string s = boardState(board);
    for (const auto& e : board.guestErrors()) s += '\n' + e;
    return s;
  }
  std::string pinLog() const {
    std::ostringstream s;
    for (const auto& [pin, edges] : pins)
      for (const Edge& e : edges) s << pin << ' ' << e.time << ' ' << static_cast<int>(e.level) << '\n';
    return s.str();
  }

  Board board;
  PinRecord pins;
};

// Runs image `name` block by block and with fast-forward, each board set up
// by `setUp` and run by `drive`, and expects the same pins, registers, counts
// and reports from both. Returns the fast run, for further checks.
inline std::unique_ptr<ImageOnBoard> expectModesAgree(const std::string& name,
                                                      const std::function<void(ImageOnBoard&)>& drive,
                                                      const std::function<void(ImageOnBoard&)>& setUp = nullptr) {
  BoardConfig exact, fast;
  exact.fastForward = false;
  auto reference = std::make_unique<ImageOnBoard>(name, exact);
  auto skipping = std::make_unique<ImageOnBoard>(name, fast);
  for (ImageOnBoard* run : {reference.get(), skipping.get()}) {
    if (setUp) setUp(*run);
    drive(*run);
  }
  EXPECT_EQ(skipping->state(), reference->state());
  EXPECT_TRUE(skipping->pinLog() == reference->pinLog()) << "pin changes differ";
  EXPECT_EQ(reference->board.cpu.passesSkipped(), 0u);
  return skipping;
}

}  // namespace tm4c::testing
