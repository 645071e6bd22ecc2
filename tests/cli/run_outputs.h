// Reading what a run of tm4c-sim left: a file's text, its lines, a field of
// the summary JSON, the changes of one pin in a VCD.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim_process.h"

namespace tm4c::cli {

inline std::string fileText(const std::string& path) {
  const std::vector<uint8_t> b = readFile(path);
  return std::string(b.begin(), b.end());
}

// The characters a --uartN-log records, its note lines skipped.
inline std::string logText(const std::string& path) {
  std::string text, line;
  for (uint8_t b : readFile(path)) {
    if (b != '\n') {
      line += static_cast<char>(b);
      continue;
    }
    if (!line.empty() && line[0] != '#') text += static_cast<char>(std::stoi(line.substr(line.find(' ') + 1), nullptr, 16));
    line.clear();
  }
  return text;
}

inline std::vector<std::string> textLines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The raw value after "key": in the summary JSON, whose keys are one a line
// ("(missing)" if absent).
inline std::string summaryField(const std::string& json, const std::string& key) {
  const std::string tag = "\n  \"" + key + "\": ";
  const size_t at = json.find(tag);
  if (at == std::string::npos) return "(missing)";
  const size_t from = at + tag.size();
  std::string value = json.substr(from, json.find('\n', from) - from);
  if (!value.empty() && value.back() == ',') value.pop_back();
  return value;
}

// The 1-bit wires of a VCD by pin name, each with its changes in order:
// time in the file's units and the level's character, the $dumpvars values
// at time 0 first.
inline std::map<std::string, std::vector<std::pair<uint64_t, char>>> vcdWires(const std::string& vcd) {
  std::map<std::string, std::vector<std::pair<uint64_t, char>>> wires;
  std::map<std::string, std::string> nameOf;  // id -> pin
  std::istringstream in(vcd);
  uint64_t now = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first, kind, width, id, name;
    words >> first;
    if (first == "$var" && (words >> kind >> width >> id >> name) && width == "1") {
      nameOf[id] = name;
      wires[name];
    } else if (!first.empty() && first[0] == '#') {
      now = std::stoull(first.substr(1));
    } else if (first.size() >= 2 && (first[0] == '0' || first[0] == '1' || first[0] == 'z')) {
      const auto it = nameOf.find(first.substr(1));
      if (it != nameOf.end()) wires[it->second].emplace_back(now, first[0]);
    }
  }
  return wires;
}

// The image `name` of tests/images, as built.
inline std::string testImagePath(const std::string& name) {
  return std::string(TEST_IMAGES_DIR) + "/" + name + ".elf";
}

}  // namespace tm4c::cli
