// Runs the built tm4c-sim as a user does, in a child process, and gives back
// how it ended and what it printed. Also a scratch directory per test, and
// reading and patching the fixture image's ELF32 program headers.
#pragma once

#include <cstdint>
#include <utility>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tm4c::cli {

struct Outcome {
  bool exited = false;     // ended by exit(), not by a signal or the time limit
  int exitCode = -1;
  int signal = 0;          // the signal that ended it, if one did
  bool timedOut = false;   // killed after the time limit
  std::string out, err;
};

// What to do to the running process besides waiting for it.
struct RunControl {
  int signal = 0;                      // sent once readyForSignal() holds (polled every 5 ms)
  std::function<bool()> readyForSignal;  // none: at once
  int signalDelayMs = 0;               // then wait this long before sending it
  int secondSignalDelayMs = -1;        // 0 or more: a second signal, this long after the first
  int secondSignal = 0;                // which (0: the same again)
  std::vector<std::pair<int, uint64_t>> limits;  // setrlimit(resource, value) in the child
  std::string stdoutTo;                // a file to open as stdout instead of capturing it
};

// Runs TM4C_SIM with `args`, stdout and stderr captured, killed after
// `limitSeconds`.
Outcome runSim(const std::vector<std::string>& args, int limitSeconds = 120, const RunControl& control = {});

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // The names of the files in it, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The program headers of a little-endian ELF32 image held in memory.
class ProgramHeaders {
 public:
  enum Field : uint32_t { Type = 0, Offset = 4, VirtAddr = 8, PhysAddr = 12, FileSize = 16, MemSize = 20 };

  explicit ProgramHeaders(std::vector<uint8_t>& elf);
  size_t count() const { return count_; }
  uint32_t get(size_t index, Field field) const;
  void set(size_t index, Field field, uint32_t value);
  // Indices of the PT_LOAD segments that carry bytes from the file.
  std::vector<size_t> loadedFromFile() const;

  // ELF header fields.
  uint32_t tableOffset() const { return tableOffset_; }
  uint32_t entrySize() const { return entrySize_; }
  uint32_t headerSize() const;

 private:
  uint32_t at(size_t offset, size_t size) const;
  std::vector<uint8_t>& elf_;
  uint32_t tableOffset_ = 0, entrySize_ = 0;
  size_t count_ = 0;
};

// The fixture image with `bytes` written over the start of what `symbol`
// names (code, or a variable's initial value), as the image loads it.
std::vector<uint8_t> fixtureWithBytesAt(const std::string& symbol, const std::vector<uint8_t>& bytes);

// The fixture image with `code` (Thumb halfwords and words, little-endian
// bytes) written over the start of main; `main` is its address.
std::vector<uint8_t> imageWithCodeAtMain(const std::function<std::vector<uint8_t>(uint32_t main)>& code);

}  // namespace tm4c::cli
