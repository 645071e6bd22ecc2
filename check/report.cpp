#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.h"

namespace fixture {

namespace {

const char* upper(Status s) { return s == Status::Pass ? "PASS" : s == Status::Fail ? "FAIL" : "SKIP"; }
const char* lower(Status s) { return s == Status::Pass ? "pass" : s == Status::Fail ? "fail" : "skip"; }

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

std::string hexByte(uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", byte);
  return text;
}

void Report::add(Check check) { checks_.push_back(std::move(check)); }

bool Report::passed() const {
  for (const auto& c : checks_)
    if (c.status == Status::Fail) return false;
  return true;
}

std::string Report::line(const Check& c) {
  std::string name = c.name;
  if (name.size() < 12) name.resize(12, ' ');
  std::string text = std::string(upper(c.status)) + " " + name + c.value;
  if (!c.expected.empty()) text += "  (expected " + c.expected + ")";
  return text;
}

std::string Report::verdictLine() const {
  size_t pass = 0, fail = 0, skip = 0;
  for (const auto& c : checks_) (c.status == Status::Pass ? pass : c.status == Status::Fail ? fail : skip)++;
  return std::string(passed() ? "verdict: pass" : "verdict: FAIL") + " (" + std::to_string(pass) + " passed, " +
         std::to_string(fail) + " failed, " + std::to_string(skip) + " skipped)";
}

void Report::writeJson(const std::string& path) const {
  std::string text = "{\n  \"verdict\": " + jsonString(passed() ? "pass" : "fail") + ",\n  \"checks\": [";
  for (size_t i = 0; i < checks_.size(); ++i) {
    const Check& c = checks_[i];
    text += std::string(i ? ",\n" : "\n") + "    {\"name\": " + jsonString(c.name) + ", \"status\": " +
            jsonString(lower(c.status)) + ", \"value\": " + jsonString(c.value) +
            ", \"expected\": " + jsonString(c.expected) + "}";
  }
  text += "\n  ]\n}\n";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw OutputError(path + ": cannot write the JSON report (" + std::strerror(errno) + "); check the path");
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok)
    throw OutputError(path + ": the JSON report could not be written in full (" + std::strerror(errno) + ")");
}

}  // namespace fixture
