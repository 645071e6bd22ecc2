#include "sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "core/elf_image.h"

namespace tm4c::cli {

namespace fs = std::filesystem;

namespace {

std::string tempTemplate(const char* stem) { return (fs::temp_directory_path() / stem).string() + "XXXXXX"; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

Outcome runSim(const std::vector<std::string>& args, int limitSeconds, const RunControl& control) {
  std::string outPath = tempTemplate("tm4c-sim-out."), errPath = tempTemplate("tm4c-sim-err.");
  int outFd = mkstemp(outPath.data());
  int errFd = mkstemp(errPath.data());
  if (outFd < 0 || errFd < 0) throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));

  std::vector<std::string> argvStrings{TM4C_SIM};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    if (!control.stdoutTo.empty()) outFd = open(control.stdoutTo.c_str(), O_WRONLY);
    dup2(outFd, 1);
    dup2(errFd, 2);
    for (const auto& [resource, value] : control.limits) {
      const rlimit limit{value, value};
      setrlimit(resource, &limit);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(outFd);
  close(errFd);

  Outcome outcome;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  bool signalled = control.signal == 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (!signalled && (!control.readyForSignal || control.readyForSignal())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(control.signalDelayMs));
      kill(pid, control.signal);
      if (control.secondSignalDelayMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(control.secondSignalDelayMs));
        kill(pid, control.secondSignal ? control.secondSignal : control.signal);
      }
      signalled = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.exited = !outcome.timedOut && WIFEXITED(status);
  if (outcome.exited) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = slurp(outPath);
  outcome.err = slurp(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return outcome;
}

ScratchDir::ScratchDir() {
  std::string name = tempTemplate("tm4c-sim-test.");
  if (!mkdtemp(name.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path_ = name;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// ELF32 header: e_phoff at 28, e_ehsize at 40, e_phentsize at 42, e_phnum at 44.
ProgramHeaders::ProgramHeaders(std::vector<uint8_t>& elf) : elf_(elf) {
  if (elf.size() < 52 || elf[4] != 1 || elf[5] != 1) throw std::runtime_error("not a little-endian ELF32 image");
  tableOffset_ = at(28, 4);
  entrySize_ = at(42, 2);
  count_ = at(44, 2);
  if (entrySize_ < 32 || tableOffset_ + uint64_t(count_) * entrySize_ > elf.size())
    throw std::runtime_error("damaged program header table");
}

uint32_t ProgramHeaders::headerSize() const { return at(40, 2); }

uint32_t ProgramHeaders::at(size_t offset, size_t size) const {
  uint32_t v = 0;
  for (size_t i = size; i-- > 0;) v = (v << 8) | elf_.at(offset + i);
  return v;
}

uint32_t ProgramHeaders::get(size_t index, Field field) const {
  return at(tableOffset_ + index * entrySize_ + field, 4);
}

void ProgramHeaders::set(size_t index, Field field, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) elf_.at(tableOffset_ + index * entrySize_ + field + i) = uint8_t(value >> (8 * i));
}

std::vector<size_t> ProgramHeaders::loadedFromFile() const {
  constexpr uint32_t kLoad = 1;
  std::vector<size_t> indices;
  for (size_t i = 0; i < count_; ++i)
    if (get(i, Type) == kLoad && get(i, FileSize) > 0) indices.push_back(i);
  return indices;
}

std::vector<uint8_t> fixtureWithBytesAt(const std::string& symbol, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> elf = readFile(FIXTURE_ELF);
  const auto found = ElfImage::fromBytes(elf, "fixture.elf").symbol(symbol);
  if (!found) throw std::runtime_error("the fixture has no symbol " + symbol);
  const uint32_t address = found->address & ~1u;  // a function's Thumb bit
  // By the address the program runs it at: a variable's initial value is
  // kept in flash and copied to SRAM, at its segment's file offset all the same.
  ProgramHeaders headers(elf);
  for (size_t i : headers.loadedFromFile()) {
    const uint32_t start = headers.get(i, ProgramHeaders::VirtAddr), size = headers.get(i, ProgramHeaders::FileSize);
    if (address < start || address - start + bytes.size() > size) continue;
    std::copy(bytes.begin(), bytes.end(), elf.begin() + headers.get(i, ProgramHeaders::Offset) + (address - start));
    return elf;
  }
  throw std::runtime_error(symbol + " is not inside a segment loaded from the file");
}

std::vector<uint8_t> imageWithCodeAtMain(const std::function<std::vector<uint8_t>(uint32_t main)>& code) {
  const uint32_t main = ElfImage::fromBytes(readFile(FIXTURE_ELF), "fixture.elf").symbol("main")->address & ~1u;
  return fixtureWithBytesAt("main", code(main));
}

}  // namespace tm4c::cli
