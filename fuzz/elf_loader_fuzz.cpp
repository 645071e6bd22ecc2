// libFuzzer target: arbitrary bytes as a firmware image. The loader must
// either refuse them with an ImageError whose message is one line naming the
// file, or give an image the board then accepts or refuses the same way;
// the source lines of its addresses are looked up in whatever debug sections
// it holds.
// The processor is never run: this is about reading and placing the image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "core/elf_image.h"

namespace {

void require(bool ok, const char* what, const std::string& detail) {
  if (ok) return;
  std::fprintf(stderr, "elf_loader_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// An ImageError's message: "input: ..." on one line.
void checkMessage(const tm4c::ImageError& e, const char* prefix) {
  const std::string what = e.what();
  require(what.rfind(prefix, 0) == 0, "message does not start with its prefix", what);
  require(what.find('\n') == std::string::npos, "message is more than one line", what);
  require(what.size() > std::string(prefix).size(), "empty message", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  std::optional<tm4c::ElfImage> image;
  try {
    image.emplace(tm4c::ElfImage::fromBytes(bytes, "input"));
  } catch (const tm4c::ImageError& e) {
    checkMessage(e, "input: ");
    return 0;
  }

  // What the loader gave must be consistent with the file it came from.
  require(!image->segments().empty(), "image without segments", "");
  for (const auto& seg : image->segments()) {
    require(seg.bytes.size() <= size, "segment larger than the file", std::to_string(seg.bytes.size()));
    require(seg.bytes.size() <= seg.memorySize, "segment with more file bytes than memory bytes", "");
    require(uint64_t(seg.runAddress) + seg.memorySize <= (uint64_t(1) << 32), "segment wraps the address space", "");
    if (!seg.bytes.empty()) {
      auto first = image->flashByte(seg.loadAddress);
      require(first.has_value(), "flashByte misses a segment's first byte", "");
    }
  }
  // Source lines come from libdw reading whatever debug sections the bytes hold.
  for (const auto& symbol : image->symbols()) {
    require(!symbol.name.empty(), "symbol without a name", "");
    (void)image->symbolize(symbol.address);
    (void)image->symbolize(symbol.address + symbol.size);
    for (uint32_t address : {symbol.address & ~1u, symbol.address + symbol.size / 2}) {
      const std::string described = image->describe(address);
      require(!described.empty() && described.find('\n') == std::string::npos, "description not one line", described);
    }
  }
  for (const auto& seg : image->segments()) (void)image->describe(seg.runAddress);
  (void)image->flashWord(0);
  (void)image->flashWord(0xFFFFFFFE);
  (void)image->symbol("ResetISR");

  try {
    tm4c::Board board(*image);
    (void)board.halted();
  } catch (const tm4c::ImageError& e) {
    checkMessage(e, "");
  }
  return 0;
}
