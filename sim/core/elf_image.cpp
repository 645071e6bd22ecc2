#include "elf_image.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tm4c {

namespace {

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// Closes the descriptor and releases libelf's handle however load() leaves.
struct ElfFile {
  int fd = -1;
  Elf* elf = nullptr;
  ~ElfFile() {
    if (elf) elf_end(elf);
    if (fd >= 0) close(fd);
  }
};

}  // namespace

ElfImage ElfImage::load(const std::string& path) {
  auto fail = [&](const std::string& what) { return ImageError(path + ": " + what); };

  if (elf_version(EV_CURRENT) == EV_NONE) throw fail("libelf cannot be initialised");
  ElfFile file;
  file.fd = open(path.c_str(), O_RDONLY);
  if (file.fd < 0) throw fail(std::string("cannot open: ") + std::strerror(errno));
  file.elf = elf_begin(file.fd, ELF_C_READ, nullptr);
  if (!file.elf || elf_kind(file.elf) != ELF_K_ELF)
    throw fail("not an ELF file; give the firmware's .elf, not the .bin or .hex");

  GElf_Ehdr header;
  if (!gelf_getehdr(file.elf, &header)) throw fail(std::string("unreadable ELF header: ") + elf_errmsg(-1));
  if (gelf_getclass(file.elf) != ELFCLASS32 || header.e_machine != EM_ARM)
    throw fail("not a 32-bit ARM program; build the firmware for the Cortex-M4");
  if (header.e_ident[EI_DATA] != ELFDATA2LSB) throw fail("not little-endian; the Cortex-M4 image is little-endian");
  if (header.e_type != ET_EXEC) throw fail("not a linked executable (an object file or library?)");

  ElfImage image;
  image.entry_ = static_cast<uint32_t>(header.e_entry);

  size_t count = 0;
  if (elf_getphdrnum(file.elf, &count) != 0) throw fail(std::string("unreadable program headers: ") + elf_errmsg(-1));
  off_t fileSize = lseek(file.fd, 0, SEEK_END);
  for (size_t i = 0; i < count; ++i) {
    GElf_Phdr ph;
    if (!gelf_getphdr(file.elf, static_cast<int>(i), &ph)) throw fail("unreadable program header " + std::to_string(i));
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    if (ph.p_filesz > ph.p_memsz) throw fail("segment " + std::to_string(i) + " has more file bytes than memory bytes");
    if (ph.p_offset + ph.p_filesz > static_cast<uint64_t>(fileSize))
      throw fail("truncated: segment " + std::to_string(i) + " runs past the end of the file");
    Segment seg;
    seg.loadAddress = static_cast<uint32_t>(ph.p_paddr);
    seg.runAddress = static_cast<uint32_t>(ph.p_vaddr);
    seg.memorySize = static_cast<uint32_t>(ph.p_memsz);
    seg.bytes.resize(ph.p_filesz);
    if (ph.p_filesz && pread(file.fd, seg.bytes.data(), ph.p_filesz, static_cast<off_t>(ph.p_offset)) !=
                           static_cast<ssize_t>(ph.p_filesz))
      throw fail("cannot read segment " + std::to_string(i));
    image.segments_.push_back(std::move(seg));
  }
  if (image.segments_.empty()) throw fail("no loadable segment");

  Elf_Scn* section = nullptr;
  while ((section = elf_nextscn(file.elf, section)) != nullptr) {
    GElf_Shdr sh;
    if (!gelf_getshdr(section, &sh) || sh.sh_type != SHT_SYMTAB) continue;
    Elf_Data* data = elf_getdata(section, nullptr);
    if (!data || sh.sh_entsize == 0) throw fail("unreadable symbol table");
    size_t n = sh.sh_size / sh.sh_entsize;
    for (size_t k = 0; k < n; ++k) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(k), &sym)) throw fail("unreadable symbol " + std::to_string(k));
      int type = GELF_ST_TYPE(sym.st_info);
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
      const char* name = elf_strptr(file.elf, sh.sh_link, sym.st_name);
      if (!name || !*name || name[0] == '$') continue;  // mapping symbols $t, $d
      image.symbols_.push_back(Symbol{name, static_cast<uint32_t>(sym.st_value), static_cast<uint32_t>(sym.st_size),
                                      type == STT_FUNC});
    }
  }
  std::sort(image.symbols_.begin(), image.symbols_.end(),
            [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
  return image;
}

std::optional<ElfImage::Symbol> ElfImage::symbol(const std::string& name) const {
  for (const auto& s : symbols_)
    if (s.name == name) return s;
  return std::nullopt;
}

std::string ElfImage::symbolize(uint32_t address) const {
  for (const auto& s : symbols_) {
    uint32_t start = s.function ? (s.address & ~1u) : s.address;
    if (s.size && address >= start && address - start < s.size) {
      uint32_t off = address - start;
      if (off == 0) return s.name;
      char buf[16];
      std::snprintf(buf, sizeof buf, "+0x%x", off);
      return s.name + buf;
    }
  }
  return hex32(address);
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
