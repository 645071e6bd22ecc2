// A firmware image read from an ELF file with libelf: its loadable segments
// as the chip's flash and SRAM hold them after reset, and its symbols.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tm4c {

// A file that cannot be used as a firmware image; what() is one line that
// names the file and the problem.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ElfImage {
 public:
  struct Segment {
    uint32_t loadAddress;   // where the bytes sit in flash (physical address)
    uint32_t runAddress;    // where the program uses them (virtual address)
    uint32_t memorySize;    // bytes at runAddress, zero-filled past bytes.size()
    std::vector<uint8_t> bytes;
  };
  struct Symbol {
    std::string name;
    uint32_t address;
    uint32_t size;
    bool function;
  };

  // Throws ImageError.
  static ElfImage load(const std::string& path);
  // The same from an ELF file's bytes already in memory; `name` stands for
  // the file in messages. Throws ImageError.
  static ElfImage fromBytes(const std::vector<uint8_t>& bytes, const std::string& name);

  // Files larger than this are refused before they are read.
  static constexpr uint64_t kMaxFileSize = 64ull << 20;

  uint32_t entry() const { return entry_; }
  const std::vector<Segment>& segments() const { return segments_; }
  const std::vector<Symbol>& symbols() const { return symbols_; }

  std::optional<Symbol> symbol(const std::string& name) const;
  // "name+0x1c" for an address inside a sized symbol, else "0x0000abcd".
  std::string symbolize(uint32_t address) const;
  // The byte the flash holds at `address` after programming, if any segment
  // loads there.
  std::optional<uint8_t> flashByte(uint32_t address) const;
  std::optional<uint32_t> flashWord(uint32_t address) const;

 private:
  uint32_t entry_ = 0;
  std::vector<Segment> segments_;
  std::vector<Symbol> symbols_;
};

}  // namespace tm4c
