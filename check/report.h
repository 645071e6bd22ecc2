// The checks' results: one line each on stdout as they are decided
// ("PASS stream  59.9 frames/s ...  expected ..."), a verdict line, and the
// same as JSON for scripts and CI (`--json FILE`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

// "0a": a byte as the checks print it.
std::string hexByte(uint8_t byte);

enum class Status { Pass, Fail, Skip };

struct Check {
  std::string name;
  Status status;
  std::string value;     // what was measured; for a skip, why
  std::string expected;  // what the fixture must show
};

class Report {
 public:
  void add(Check check);
  const std::vector<Check>& checks() const { return checks_; }
  bool passed() const;  // every check passed or was skipped

  static std::string line(const Check& check);
  std::string verdictLine() const;
  // Throws OutputError with a one-line reason.
  void writeJson(const std::string& path) const;

 private:
  std::vector<Check> checks_;
};

}  // namespace fixture
