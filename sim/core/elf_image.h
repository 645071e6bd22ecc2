// A firmware image read from an ELF file with libelf: its loadable segments
// as the chip's flash and SRAM hold them after reset, its symbols, and the
// source line of an address from the DWARF line table (through libdw) when
// the image carries debug information.
#pragma once

#include <cstdint>
#include <memory>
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
  struct SourceLine {
    std::string file;  // as the line table names it: the path the compiler was given
    int line;
    // "fixture.cpp:131": the file without its directories, and the line.
    std::string brief() const;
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
  // The source line of the instruction at `address`; nullopt when the image
  // has no line table there (built without debug information, or stripped).
  std::optional<SourceLine> sourceLine(uint32_t address) const;
  // "UARTIntHandler at fixture.cpp:131" where the line is known, else what
  // symbolize() gives.
  std::string describe(uint32_t address) const;
  // The byte the flash holds at `address` after programming, if any segment
  // loads there.
  std::optional<uint8_t> flashByte(uint32_t address) const;
  std::optional<uint32_t> flashWord(uint32_t address) const;

 private:
  struct DebugInfo;

  const Symbol* symbolAt(uint32_t address) const;

  uint32_t entry_ = 0;
  std::vector<Segment> segments_;
  std::vector<Symbol> symbols_;
  // libdw's view of the file, shared by copies of the image; null when the
  // file has no usable DWARF.
  std::shared_ptr<const DebugInfo> debugInfo_;
};

}  // namespace tm4c
