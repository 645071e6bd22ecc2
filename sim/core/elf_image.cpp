#include "elf_image.h"

#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace tm4c {

namespace {

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// Releases libelf's handle however parsing ends.
struct ElfHandle {
  Elf* elf = nullptr;
  ~ElfHandle() {
    if (elf) elf_end(elf);
  }
};

// Whether `count` records of `size` bytes from `offset` lie inside a file of
// `fileSize` bytes, without overflow.
bool fits(uint64_t offset, uint64_t count, uint64_t size, uint64_t fileSize) {
  if (offset > fileSize) return false;
  if (size != 0 && count > (fileSize - offset) / size) return false;
  return true;
}

std::string machineName(uint16_t machine) {
  switch (machine) {
    case EM_386: return "an x86 program";
    case EM_X86_64: return "an x86-64 program";
    case EM_AARCH64: return "an AArch64 program";
    case EM_RISCV: return "a RISC-V program";
    case EM_ARM: return "a 64-bit ARM program";  // EM_ARM is checked with the class
    default: return "a program for machine " + std::to_string(machine);
  }
}

constexpr const char* kRebuild = "; build or copy the image again";

// A name from the file as reports print it: on one line whatever bytes a
// damaged image holds.
std::string printable(std::string name) {
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return name;
}

}  // namespace

// The file's bytes with libelf's and libdw's handles on them, kept for the
// lookups libdw makes on demand.
struct ElfImage::DebugInfo {
  std::vector<char> buffer;  // libelf reads the file here in place
  Elf* elf = nullptr;
  Dwarf* dwarf = nullptr;
  mutable std::mutex lookup;  // libdw fills its caches as it answers

  DebugInfo() = default;
  DebugInfo(const DebugInfo&) = delete;
  DebugInfo& operator=(const DebugInfo&) = delete;
  ~DebugInfo() {
    if (dwarf) dwarf_end(dwarf);
    if (elf) elf_end(elf);
  }
};

ElfImage ElfImage::load(const std::string& path) {
  auto fail = [&](const std::string& what) { return ImageError(path + ": " + what); };
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    throw fail(std::string("cannot open: ") + std::strerror(errno) + "; check the path");
  if (S_ISDIR(info.st_mode)) throw fail("is a directory; give the firmware's .elf file");
  if (!S_ISREG(info.st_mode)) throw fail("not a regular file; give the firmware's .elf file");
  if (static_cast<uint64_t>(info.st_size) > kMaxFileSize)
    throw fail("too large for a firmware image (" + std::to_string(info.st_size) +
               " bytes); give the firmware's .elf");

  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw fail(std::string("cannot open: ") + std::strerror(errno) + "; check the path and permissions");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : 0;
      close(fd);
      throw fail(error ? std::string("cannot read: ") + std::strerror(error) + "; check the file"
                       : std::string("shrank while being read; run again once it is written"));
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return fromBytes(bytes, path);
}

ElfImage ElfImage::fromBytes(const std::vector<uint8_t>& bytes, const std::string& name) {
  auto fail = [&](const std::string& what) { return ImageError(name + ": " + what); };
  const uint64_t fileSize = bytes.size();

  // The identification bytes first, so the common mistakes get their own words.
  if (fileSize < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
    throw fail("not an ELF file; give the firmware's .elf, not the .bin or .hex");
  if (fileSize < EI_NIDENT) throw fail(std::string("truncated inside the ELF header") + kRebuild);
  const unsigned char elfClass = bytes[EI_CLASS];
  if (elfClass != ELFCLASS32 && elfClass != ELFCLASS64)
    throw fail(std::string("damaged ELF header (unknown class)") + kRebuild);
  const uint64_t headerSize = elfClass == ELFCLASS32 ? sizeof(Elf32_Ehdr) : sizeof(Elf64_Ehdr);
  if (fileSize < headerSize) throw fail(std::string("truncated inside the ELF header") + kRebuild);

  if (elf_version(EV_CURRENT) == EV_NONE) throw fail("libelf cannot be initialised");
  // libelf may keep pointers into the buffer until elf_end, and wants it writable.
  std::vector<char> buffer(bytes.begin(), bytes.end());
  ElfHandle file;
  file.elf = elf_memory(buffer.data(), buffer.size());
  if (!file.elf || elf_kind(file.elf) != ELF_K_ELF)
    throw fail("not an ELF file; give the firmware's .elf, not the .bin or .hex");

  GElf_Ehdr header;
  if (!gelf_getehdr(file.elf, &header)) throw fail(std::string("damaged ELF header: ") + elf_errmsg(-1) + kRebuild);
  if (elfClass != ELFCLASS32 || header.e_machine != EM_ARM)
    throw fail(machineName(header.e_machine) + ", not a 32-bit ARM one; give the firmware built for the Cortex-M4");
  if (header.e_ident[EI_DATA] != ELFDATA2LSB) throw fail("not little-endian; the Cortex-M4 image is little-endian");
  if (header.e_type != ET_EXEC) throw fail("not a linked executable (an object file or library?)");

  ElfImage image;
  image.entry_ = static_cast<uint32_t>(header.e_entry);

  // Every table and segment is checked against the file's size before libelf
  // is asked for it: a damaged header must not send it past the end.
  size_t count = 0;
  if (header.e_phoff == 0 || header.e_phnum == 0) throw fail("no program headers, so nothing to load; give a linked image");
  if (header.e_phentsize != sizeof(Elf32_Phdr)) throw fail(std::string("damaged program header table") + kRebuild);
  if (!fits(header.e_phoff, header.e_phnum, header.e_phentsize, fileSize))
    throw fail(std::string("truncated: the program headers run past the end of the file") + kRebuild);
  if (elf_getphdrnum(file.elf, &count) != 0 || count != header.e_phnum)
    throw fail(std::string("damaged program header table") + kRebuild);

  size_t sectionCount = 0;
  if (header.e_shoff != 0) {
    if (header.e_shentsize != sizeof(Elf32_Shdr)) throw fail(std::string("damaged section header table") + kRebuild);
    // e_shnum 0 with a table means the count is in the first section header.
    if (!fits(header.e_shoff, std::max<uint64_t>(header.e_shnum, 1), header.e_shentsize, fileSize))
      throw fail(std::string("truncated: the section headers run past the end of the file") + kRebuild);
    if (elf_getshdrnum(file.elf, &sectionCount) != 0 ||
        !fits(header.e_shoff, sectionCount, header.e_shentsize, fileSize))
      throw fail(std::string("damaged section header table") + kRebuild);
  }

  for (size_t i = 0; i < count; ++i) {
    GElf_Phdr ph;
    const std::string segment = "segment " + std::to_string(i);
    if (!gelf_getphdr(file.elf, static_cast<int>(i), &ph)) throw fail("unreadable " + segment + kRebuild);
    if (ph.p_type != PT_LOAD) continue;
    if (ph.p_filesz > ph.p_memsz) throw fail(segment + " has more file bytes than memory bytes" + kRebuild);
    if (ph.p_memsz == 0) continue;
    if (!fits(ph.p_offset, ph.p_filesz, 1, fileSize))
      throw fail("truncated: " + segment + " runs past the end of the file" + kRebuild);
    if (ph.p_vaddr + ph.p_memsz > (uint64_t(1) << 32) || ph.p_paddr + ph.p_filesz > (uint64_t(1) << 32))
      throw fail(segment + " runs past the top of the 32-bit address space; link the image for the TM4C1294NCPDT");
    Segment seg;
    seg.loadAddress = static_cast<uint32_t>(ph.p_paddr);
    seg.runAddress = static_cast<uint32_t>(ph.p_vaddr);
    seg.memorySize = static_cast<uint32_t>(ph.p_memsz);
    seg.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(ph.p_offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(ph.p_offset + ph.p_filesz));
    image.segments_.push_back(std::move(seg));
  }
  if (image.segments_.empty()) throw fail("no loadable segment; give a linked image");

  for (size_t index = 1; index < sectionCount; ++index) {
    Elf_Scn* section = elf_getscn(file.elf, index);
    GElf_Shdr sh;
    if (!section || !gelf_getshdr(section, &sh)) throw fail("unreadable section " + std::to_string(index) + kRebuild);
    if (sh.sh_type != SHT_SYMTAB) continue;
    if (sh.sh_entsize != sizeof(Elf32_Sym) || !fits(sh.sh_offset, sh.sh_size, 1, fileSize) ||
        sh.sh_link == 0 || sh.sh_link >= sectionCount)
      throw fail(std::string("damaged symbol table") + kRebuild);
    GElf_Shdr strings;
    Elf_Scn* stringSection = elf_getscn(file.elf, sh.sh_link);
    if (!stringSection || !gelf_getshdr(stringSection, &strings) || strings.sh_type != SHT_STRTAB ||
        !fits(strings.sh_offset, strings.sh_size, 1, fileSize))
      throw fail(std::string("damaged string table of the symbols") + kRebuild);
    Elf_Data* data = elf_getdata(section, nullptr);
    if (!data) throw fail(std::string("unreadable symbol table") + kRebuild);
    const size_t n = data->d_size / sizeof(Elf32_Sym);
    for (size_t k = 0; k < n; ++k) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(k), &sym)) throw fail("unreadable symbol " + std::to_string(k) + kRebuild);
      int type = GELF_ST_TYPE(sym.st_info);
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
      const char* symbolName = elf_strptr(file.elf, sh.sh_link, sym.st_name);
      if (!symbolName || !*symbolName || symbolName[0] == '$') continue;  // mapping symbols $t, $d
      image.symbols_.push_back(Symbol{symbolName, static_cast<uint32_t>(sym.st_value),
                                      static_cast<uint32_t>(sym.st_size), type == STT_FUNC});
    }
  }
  std::stable_sort(image.symbols_.begin(), image.symbols_.end(),
                   [](const Symbol& a, const Symbol& b) { return a.address < b.address; });

  // Debug information is optional: an image without it, or with it damaged,
  // still runs and its reports name symbols instead of source lines.
  auto debugInfo = std::make_shared<DebugInfo>();
  debugInfo->dwarf = dwarf_begin_elf(file.elf, DWARF_C_READ, nullptr);
  if (debugInfo->dwarf) {
    debugInfo->buffer = std::move(buffer);  // the same storage: libelf's pointers stay valid
    debugInfo->elf = std::exchange(file.elf, nullptr);
    image.debugInfo_ = std::move(debugInfo);
  }
  return image;
}

std::optional<ElfImage::Symbol> ElfImage::symbol(const std::string& name) const {
  for (const auto& s : symbols_)
    if (s.name == name) return s;
  return std::nullopt;
}

const ElfImage::Symbol* ElfImage::symbolAt(uint32_t address) const {
  for (const auto& s : symbols_) {
    uint32_t start = s.function ? (s.address & ~1u) : s.address;
    if (s.size && address >= start && address - start < s.size) return &s;
  }
  return nullptr;
}

std::string ElfImage::symbolize(uint32_t address) const {
  const Symbol* s = symbolAt(address);
  if (!s) return hex32(address);
  const uint32_t off = address - (s->function ? (s->address & ~1u) : s->address);
  if (off == 0) return printable(s->name);
  char buf[16];
  std::snprintf(buf, sizeof buf, "+0x%x", off);
  return printable(s->name) + buf;
}

std::optional<ElfImage::SourceLine> ElfImage::sourceLine(uint32_t address) const {
  if (!debugInfo_) return std::nullopt;
  std::lock_guard<std::mutex> hold(debugInfo_->lookup);
  Dwarf_Die unit;
  if (!dwarf_addrdie(debugInfo_->dwarf, address, &unit)) return std::nullopt;
  Dwarf_Line* row = dwarf_getsrc_die(&unit, address);
  if (!row) return std::nullopt;
  const char* file = dwarf_linesrc(row, nullptr, nullptr);
  int line = 0;
  // Line 0 marks code the compiler made up, belonging to no line.
  if (!file || dwarf_lineno(row, &line) != 0 || line <= 0) return std::nullopt;
  return SourceLine{file, line};
}

std::string ElfImage::describe(uint32_t address) const {
  const std::optional<SourceLine> where = sourceLine(address);
  if (!where) return symbolize(address);
  const Symbol* s = symbolAt(address);
  return (s ? printable(s->name) : hex32(address)) + " at " + where->brief();
}

std::string ElfImage::SourceLine::brief() const {
  return printable(file.substr(file.find_last_of('/') + 1)) + ":" + std::to_string(line);
}

std::optional<uint8_t> ElfImage::flashByte(uint32_t address) const {
  for (const auto& seg : segments_) {
    if (address >= seg.loadAddress && address - seg.loadAddress < seg.bytes.size())
      return seg.bytes[address - seg.loadAddress];
  }
  return std::nullopt;
}

std::optional<uint32_t> ElfImage::flashWord(uint32_t address) const {
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i) {
    auto b = flashByte(address + static_cast<uint32_t>(i));
    if (!b) return std::nullopt;
    word = (word << 8) | *b;
  }
  return word;
}

}  // namespace tm4c
