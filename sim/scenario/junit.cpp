#include "scenario/junit.h"

#include <cstdio>

namespace tm4c {

namespace {

// Text for an XML attribute or element: the five markup characters escaped,
// and control characters the format cannot carry shown as U+FFFD.
std::string escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') out += "\xEF\xBF\xBD";
        else out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string junitXml(const ScenarioRunner& runner) {
  const Scenario& sc = runner.scenario();
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", static_cast<double>(runner.elapsed()) / kPicosPerS);
  const std::string failures = std::to_string(runner.passed() ? 0 : 1);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites tests=\"1\" failures=\"" + failures + "\" time=\"" + time + "\">\n";
  xml += "  <testsuite name=\"" + escaped(sc.path) + "\" tests=\"1\" failures=\"" + failures + "\" errors=\"0\" time=\"" +
         time + "\">\n";
  xml += "    <testcase classname=\"tm4c-sim.scenario\" name=\"" + escaped(sc.name) + "\" file=\"" + escaped(sc.path) +
         "\" time=\"" + time + "\"";
  if (runner.passed()) return xml + "/>\n  </testsuite>\n</testsuites>\n";
  xml += ">\n";
  for (const ScenarioRunner::Failure& f : runner.failures()) {
    const std::string where = sc.path + ":" + std::to_string(f.line) + ": " + f.keyword;
    xml += "      <failure type=\"" + escaped(f.keyword) + "\" message=\"" + escaped(where + ": " + f.message) + "\">" +
           escaped(where + ": " + f.message) + "</failure>\n";
  }
  return xml + "    </testcase>\n  </testsuite>\n</testsuites>\n";
}

}  // namespace tm4c
