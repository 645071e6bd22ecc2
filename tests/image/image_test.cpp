// The shipped fixture.elf as the chip sees it after programming: the vector
// table at address 0, the stack and the variables in SRAM, and the flash
// image that gives the variables their values at reset.
#include <gelf.h>
#include <gtest/gtest.h>
#include <libelf.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/elf_image.h"

namespace {

using tm4c::ElfImage;

constexpr uint32_t kFlashEnd = 0x00100000;
constexpr uint32_t kSramStart = 0x20000000;
constexpr uint32_t kSramEnd = 0x20040000;
constexpr uint32_t kStackTop = 0x20000200;
constexpr uint32_t kVectorCount = 130;

const ElfImage& image() {
  static const ElfImage loaded = ElfImage::load(FIXTURE_ELF);
  return loaded;
}

// The segment that holds `address` while the program runs.
const ElfImage::Segment* segmentHolding(uint32_t address) {
  for (const auto& seg : image().segments())
    if (address >= seg.runAddress && address - seg.runAddress < seg.memorySize) return &seg;
  return nullptr;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// fixture.bin beside an image's fixture.elf.
std::string binBeside(std::string elfPath) { return elfPath.replace(elfPath.size() - 4, 4, ".bin"); }

// Names of the sections of an ELF file that are not loaded into memory.
std::set<std::string> unloadedSectionNames(const std::string& path) {
  std::set<std::string> names;
  std::vector<uint8_t> bytes = fileBytes(path);
  elf_version(EV_CURRENT);
  Elf* elf = elf_memory(reinterpret_cast<char*>(bytes.data()), bytes.size());
  size_t namesIndex = 0;
  if (elf && elf_getshdrstrndx(elf, &namesIndex) == 0) {
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
      GElf_Shdr sh;
      const char* name = gelf_getshdr(scn, &sh) ? elf_strptr(elf, namesIndex, sh.sh_name) : nullptr;
      if (name && !(sh.sh_flags & SHF_ALLOC)) names.insert(name);
    }
  }
  if (elf) elf_end(elf);
  return names;
}

bool isVariable(const ElfImage::Symbol& s) { return !s.function && s.size > 0 && s.address >= kSramStart; }

// Slots 1-129 as the processor and the part number them; nullptr = 0.
struct SlotRange {
  uint32_t first;
  uint32_t last;
  const char* handler;
};
constexpr SlotRange kSlots[] = {
    {1, 1, "ResetISR"},             {2, 2, "NmiSR"},
    {3, 3, "FaultISR"},             {4, 6, "IntDefaultHandler"},  // memory, bus, usage faults
    {7, 10, nullptr},               {11, 12, "IntDefaultHandler"},  // SVCall, debug monitor
    {13, 13, nullptr},              {14, 20, "IntDefaultHandler"},  // PendSV, SysTick, IRQ 0-4
    {21, 21, "UARTIntHandler"},     {22, 83, "IntDefaultHandler"},
    {84, 85, nullptr},              {86, 89, "IntDefaultHandler"},
    {90, 90, nullptr},              {91, 128, "IntDefaultHandler"},
    {129, 129, nullptr},
};

TEST(FirmwareImage, VectorTableSitsAtAddressZeroAndStartsWithTheStackTop) {
  auto table = image().symbol("g_pfnVectors");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->address, 0u);
  EXPECT_EQ(table->size, kVectorCount * 4);
  EXPECT_EQ(image().flashWord(0), kStackTop) << "initial stack pointer";
  auto reset = image().symbol("ResetISR");
  ASSERT_TRUE(reset);
  EXPECT_EQ(image().entry(), reset->address);
}

TEST(FirmwareImage, VectorTableSlotsHoldTheirHandlersOrZero) {
  uint32_t slotsChecked = 0;
  for (const SlotRange& range : kSlots) {
    std::optional<ElfImage::Symbol> handler;
    if (range.handler) {
      handler = image().symbol(range.handler);
      ASSERT_TRUE(handler && handler->function) << range.handler;
    }
    for (uint32_t slot = range.first; slot <= range.last; ++slot, ++slotsChecked) {
      auto word = image().flashWord(slot * 4);
      ASSERT_TRUE(word) << "slot " << slot << " is not in flash";
      if (handler) {
        EXPECT_EQ(*word, handler->address) << "slot " << slot << " should be " << range.handler;
        EXPECT_EQ(*word & 1u, 1u) << "slot " << slot << " lacks the Thumb bit";
      } else {
        EXPECT_EQ(*word, 0u) << "reserved slot " << slot << " holds " << image().symbolize(*word);
      }
    }
  }
  EXPECT_EQ(slotsChecked, kVectorCount - 1);
}

TEST(FirmwareImage, StackIsTheFirst512BytesOfSram) {
  auto bottom = image().symbol("__stack_bottom");
  auto top = image().symbol("__stack_top");
  ASSERT_TRUE(bottom && top);
  EXPECT_EQ(bottom->address, kSramStart);
  EXPECT_EQ(top->address, kStackTop);
}

TEST(FirmwareImage, ApplicationVariablesHaveTheirSizes) {
  const struct {
    const char* name;
    uint32_t size;
  } variables[] = {
      {"txBuffer", 8},       {"txPtr", 4},           {"txcounter", 4},   {"txlen", 4},
      {"txcomplete", 1},     {"byteCount", 1},       {"dataToSend", 1},  {"data", 1},
      {"g_ui32SysClock", 4}, {"echoDropped", 4},     {"g_pConsoleUart", 4}, {"g_ui32PortNum", 4},
  };
  for (const auto& v : variables) {
    auto s = image().symbol(v.name);
    ASSERT_TRUE(s) << v.name;
    EXPECT_TRUE(isVariable(*s)) << v.name << " is not a variable in SRAM";
    EXPECT_EQ(s->size, v.size) << v.name;
  }
}

TEST(FirmwareImage, EveryVariableLiesInSramAboveTheStack) {
  for (const auto& s : image().symbols()) {
    if (!isVariable(s)) continue;
    EXPECT_GE(s.address, kStackTop) << s.name << " overlaps the stack";
    EXPECT_LE(s.address + s.size, kSramEnd) << s.name << " runs past the end of SRAM";
  }
}

TEST(FirmwareImage, TxBufferIsLoadedWithTheWalkingOnesFrameFromFlash) {
  auto txBuffer = image().symbol("txBuffer");
  ASSERT_TRUE(txBuffer);
  const ElfImage::Segment* seg = segmentHolding(txBuffer->address);
  ASSERT_NE(seg, nullptr);
  const uint32_t offset = txBuffer->address - seg->runAddress;
  ASSERT_LE(offset + 8, seg->bytes.size()) << "txBuffer has no initial image";
  const uint32_t loadAddress = seg->loadAddress + offset;
  EXPECT_LT(loadAddress, kFlashEnd);

  const uint8_t frame[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(image().flashByte(loadAddress + i), frame[i]) << "element " << i;
}

TEST(FirmwareImage, EveryOtherVariableStartsZeroed) {
  for (const auto& s : image().symbols()) {
    if (!isVariable(s) || s.name == "txBuffer") continue;
    const ElfImage::Segment* seg = segmentHolding(s.address);
    ASSERT_NE(seg, nullptr) << s.name;
    EXPECT_GE(s.address - seg->runAddress, seg->bytes.size()) << s.name << " has an initial image: not zero-filled";
  }
}

TEST(FirmwareImage, RoutinesArePresentAsThumbCodeInFlash) {
  for (const char* name : {"main", "ResetISR", "NmiSR", "FaultISR", "IntDefaultHandler", "_c_int00_noargs",
                           "UARTIntHandler", "UARTSend", "Enable_Interrupt_Tx_Transmission", "ConfigureUART",
                           "GPS_Init", "clockLed", "clockLowByte", "clockHighByte"}) {
    auto s = image().symbol(name);
    ASSERT_TRUE(s) << name;
    EXPECT_TRUE(s->function) << name;
    EXPECT_EQ(s->address & 1u, 1u) << name << " is not Thumb code";
    EXPECT_LT(s->address, kFlashEnd) << name;
  }
}

// Debug information lives in sections that are never programmed: the image
// built without it programs the same bytes and uses the same memory.
TEST(FirmwareImage, CarriesLineTablesAndMacrosInUnprogrammedSections) {
  const std::set<std::string> sections = unloadedSectionNames(FIXTURE_ELF);
  for (const char* name : {".debug_info", ".debug_line", ".debug_macro", ".debug_frame"})
    EXPECT_EQ(sections.count(name), 1u) << name << " missing: build the firmware with -g3";
  for (const std::string& name : unloadedSectionNames(FIXTURE_NODEBUG_ELF))
    EXPECT_NE(name.rfind(".debug", 0), 0u) << name << " in the image built without debug information";
}

TEST(FirmwareImage, DebugInformationChangesNoProgrammedByte) {
  const std::vector<uint8_t> bin = fileBytes(binBeside(FIXTURE_ELF));
  ASSERT_FALSE(bin.empty());
  EXPECT_TRUE(bin == fileBytes(binBeside(FIXTURE_NODEBUG_ELF))) << "fixture.bin differs with -g3";

  // fixture.bin is the flash as the loadable segments fill it from address 0.
  for (uint32_t address = 0; address < bin.size(); ++address)
    ASSERT_EQ(image().flashByte(address).value_or(0), bin[address]) << "flash byte " << address;

  const ElfImage plain = ElfImage::load(FIXTURE_NODEBUG_ELF);
  ASSERT_EQ(plain.segments().size(), image().segments().size());
  for (size_t i = 0; i < plain.segments().size(); ++i) {
    const ElfImage::Segment& a = image().segments()[i];
    const ElfImage::Segment& b = plain.segments()[i];
    EXPECT_EQ(a.loadAddress, b.loadAddress) << "segment " << i;
    EXPECT_EQ(a.runAddress, b.runAddress) << "segment " << i;
    EXPECT_EQ(a.memorySize, b.memorySize) << "segment " << i << ": memory size differs";
    EXPECT_TRUE(a.bytes == b.bytes) << "segment " << i;
  }
}

}  // namespace
