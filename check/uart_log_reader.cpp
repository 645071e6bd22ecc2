#include "uart_log_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "errors.h"

namespace fixture {

namespace {

// Longer than any line tm4c-sim writes (20 digits, a space, 2 hex digits).
constexpr size_t kLineKept = 64;
// A run lasts at most 2^64 ps.
constexpr uint64_t kLatestNs = UINT64_MAX / 1000;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "1154738 01": what is wrong with the line, or empty.
std::string parseLine(const std::string& line, uint64_t& ns, uint8_t& value) {
  size_t i = 0;
  ns = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    const uint64_t d = static_cast<uint64_t>(line[i++] - '0');
    if (ns > (kLatestNs - d) / 10) return "a time beyond 2^64 ps, later than any run ends";
    ns = ns * 10 + d;
  }
  if (i == 0) return "no time in ns at its start";
  const size_t digitsEnd = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == digitsEnd) return "no space after the time";
  const size_t hexStart = i;
  int v = 0;
  while (i < line.size() && hexDigit(line[i]) >= 0 && i - hexStart < 2) v = v * 16 + hexDigit(line[i++]);
  if (i == hexStart) return "no byte in hex after the time";
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  if (i != line.size()) return "more than a time and a byte";
  value = static_cast<uint8_t>(v);
  return "";
}

}  // namespace

void readUartLog(const std::string& path, const std::function<void(uint64_t ns, uint8_t value)>& byte) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
  if (!file) throw SourceError(path + ": cannot open the UART log (" + std::strerror(errno) + "); check the path");
  std::string line;
  uint64_t number = 0, length = 0;
  std::optional<uint64_t> previous;
  auto endOfLine = [&] {
    ++number;
    if (length <= kLineKept && line.find_first_not_of(" \t\r") == std::string::npos) return;
    if (!line.empty() && line[0] == '#') return;  // a note of the board's (a reset), not a byte
    uint64_t ns = 0;
    uint8_t value = 0;
    std::string wrong = length > kLineKept ? "longer than any --uart0-log line" : parseLine(line, ns, value);
    if (wrong.empty() && previous && ns <= *previous)
      wrong = "time " + std::to_string(ns) + " ns not after the line before's " + std::to_string(*previous) + " ns";
    if (!wrong.empty())
      throw SourceError(path + ":" + std::to_string(number) + ": " + quoted(line, length) + ": " + wrong +
                        "; not a --uart0-log line (time in ns, byte in hex): give tm4c-sim's --uart0-log output");
    previous = ns;
    byte(ns, value);
  };
  for (int c; (c = getc_unlocked(file.get())) != EOF;) {
    if (c == '\n') {
      endOfLine();
      line.clear();
      length = 0;
      continue;
    }
    if (line.size() < kLineKept) line.push_back(static_cast<char>(c));
    ++length;
  }
  if (std::ferror(file.get())) throw SourceError(path + ": read error (" + std::strerror(errno) + ")");
  if (length > 0) endOfLine();
}

}  // namespace fixture
