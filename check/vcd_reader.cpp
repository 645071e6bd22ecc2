#include "vcd_reader.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "errors.h"

namespace fixture {

namespace {

constexpr size_t kChunk = 1 << 20;

// "1ns", "10 ns", "1 ps": picoseconds per time unit, 0 when not understood.
tm4c::Picos parseTimescale(const std::string& text) {
  size_t i = 0;
  uint64_t number = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) number = number * 10 + (text[i++] - '0');
  const std::string unit = text.substr(i);
  tm4c::Picos scale = 0;
  if (unit == "s") scale = tm4c::kPicosPerS;
  else if (unit == "ms") scale = tm4c::kPicosPerMs;
  else if (unit == "us") scale = tm4c::kPicosPerUs;
  else if (unit == "ns") scale = tm4c::kPicosPerNs;
  else if (unit == "ps") scale = 1;
  return number * scale;
}

}  // namespace

VcdReader::VcdReader(const std::string& path) : path_(path), buffer_(kChunk) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) throw SourceError(path + ": cannot open the capture (" + std::strerror(errno) + "); check the path");
  try {
    readHeader();
  } catch (...) {
    std::fclose(file_);
    throw;
  }
}

VcdReader::~VcdReader() { std::fclose(file_); }

std::string VcdReader::location() const { return path_ + ":" + std::to_string(line_); }

bool VcdReader::token(std::string& out) {
  out.clear();
  for (;;) {
    if (at_ == size_) {
      size_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      at_ = 0;
      if (size_ == 0) {
        if (std::ferror(file_))
          throw SourceError(path_ + ": read error (" + std::strerror(errno) + "); copy the capture and try again");
        return !out.empty();
      }
    }
    const char c = buffer_[at_++];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      if (c == '\n') ++line_;
      if (!out.empty()) return true;
    } else {
      out.push_back(c);
    }
  }
}

void VcdReader::skipToEnd(const std::string& keyword) {
  std::string t;
  while (token(t))
    if (t == "$end") return;
  throw SourceError(location() + ": " + keyword + " without $end; the capture is cut short or not a VCD");
}

void VcdReader::readHeader() {
  std::string t;
  std::vector<std::string> scopes;
  // sigrok-cli 0.7 writes a line "META samplerate: N" before the header:
  // text before the first keyword is read past, within the file's first line.
  std::string before;
  while (token(t) && t[0] != '$') {
    if (line_ > 2)
      throw SourceError(path_ + ": not a VCD file (no $ keyword on its first lines); give a .vcd capture");
    if (before == "samplerate:") sampleRate(t, "Hz");
    before = t;
  }
  for (bool more = !t.empty(); more; more = token(t)) {
    if (t == "$enddefinitions") {
      skipToEnd(t);
      if (timescale_ == 0) throw SourceError(path_ + ": a VCD without a usable $timescale; export it again");
      return;
    }
    if (t == "$timescale") {
      std::string text, part;
      while (token(part) && part != "$end") text += part;
      timescale_ = parseTimescale(text);
      if (timescale_ == 0) throw SourceError(location() + ": timescale '" + text + "' not understood; use 1 ps to 1 s");
    } else if (t == "$scope") {
      std::string kind, name;
      token(kind);
      token(name);
      scopes.push_back(name);
      skipToEnd(t);
    } else if (t == "$upscope") {
      if (!scopes.empty()) scopes.pop_back();
      skipToEnd(t);
    } else if (t == "$var") {
      std::string kind, width, id, name;
      token(kind);
      token(width);
      token(id);
      token(name);
      skipToEnd(t);
      if (width != "1") continue;
      std::string scope;
      for (const auto& s : scopes) scope += (scope.empty() ? "" : ".") + s;
      byId_[id].push_back(wires_.size());
      wires_.push_back({name, scope});
    } else if (t == "$comment") {
      std::string word, previous, number;
      while (token(word) && word != "$end") {
        if (previous == "at") number = word;
        else if (!number.empty() && word.size() >= 2 && word.compare(word.size() - 2, 2, "Hz") == 0) sampleRate(number, word);
        if (previous != "at") number.clear();
        previous = word;
      }
    } else if (t[0] == '$') {
      skipToEnd(t);
    } else {
      throw SourceError(location() + ": '" + t + "' in the header; not a VCD file");
    }
  }
  throw SourceError(path_ + ": no $enddefinitions; not a VCD file, or cut short in its header");
}

void VcdReader::sampleRate(const std::string& number, const std::string& unit) {
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  const double scale = unit == "Hz" ? 1 : unit == "kHz" ? 1e3 : unit == "MHz" ? 1e6 : unit == "GHz" ? 1e9 : 0;
  if (end == number.c_str() || *end != '\0' || value <= 0 || scale == 0) return;
  samplePeriod_ = static_cast<tm4c::Picos>(double(tm4c::kPicosPerS) / (value * scale) + 0.5);
}

tm4c::Picos VcdReader::read(const Change& change) {
  std::string t, id;
  uint64_t time = 0;
  while (token(t)) {
    const char c = t[0];
    if (c == '#') {
      uint64_t v = 0;
      for (size_t i = 1; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i])))
          throw SourceError(location() + ": bad time '" + t + "'; the capture is damaged");
        v = v * 10 + (t[i] - '0');
      }
      time = v;
    } else if (c == '0' || c == '1' || c == 'x' || c == 'X' || c == 'z' || c == 'Z') {
      auto it = byId_.find(t.substr(1));
      if (it == byId_.end()) continue;  // a wire wider than one bit, or undeclared
      const char level = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (size_t wire : it->second) change(time * timescale_, wire, level);
    } else if (c == 'b' || c == 'B' || c == 'r' || c == 'R') {
      token(id);  // a vector or real value: its identifier follows
    } else if (t == "$comment") {
      skipToEnd(t);
    } else if (c == '$') {
      // $dumpvars, $dumpall, $dumpon, $dumpoff and their $end: the values inside are changes
    } else {
      throw SourceError(location() + ": '" + t + "' is not a value change; the capture is damaged");
    }
  }
  return time * timescale_;
}

}  // namespace fixture
