#include "run_summary.h"

#include <cinttypes>
#include <cstdio>

#include "cli/stop_signals.h"

namespace tm4c {

namespace {

// The summary's line lists this many resets; the JSON every one.
constexpr size_t kResetsListed = 8;

std::string seconds(Picos t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(t) / static_cast<double>(kPicosPerS));
  return buf;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string number(uint64_t v) { return std::to_string(v); }

constexpr size_t kTextWidth = 100;
constexpr size_t kFigureColumn = 17;  // the width of "virtual time:    "

std::string hexBytes(const std::vector<uint8_t>& bytes) {
  std::string s;
  char hex[4];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    s += (s.empty() ? "" : " ") + std::string(hex);
  }
  return s;
}

// "PA0 16, PA1 1200, ..." in lines of at most kTextWidth, under the figures' column.
std::string edgeList(const std::vector<std::pair<std::string, uint64_t>>& edges) {
  const std::string indent(kFigureColumn, ' ');
  std::string text, line;
  for (size_t i = 0; i < edges.size(); ++i) {
    const std::string item = edges[i].first + " " + number(edges[i].second) + (i + 1 < edges.size() ? "," : "");
    if (!line.empty() && kFigureColumn + line.size() + 1 + item.size() > kTextWidth) {
      text += line + "\n" + indent;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
  }
  return text + line;
}

// "sent 480 bytes (first: 01 01 02 ...), received 8, 2 framing errors"
std::string uartLine(const UartFigures& u) {
  std::string line = "sent " + number(u.sent) + " bytes";
  if (!u.firstSent.empty()) line += " (first: " + hexBytes(u.firstSent) + ")";
  line += ", received " + number(u.received);
  const std::pair<uint64_t, const char*> errors[] = {{u.framingErrors, "framing errors"},
                                                     {u.parityErrors, "parity errors"},
                                                     {u.breaks, "breaks"},
                                                     {u.overruns, "lost to a full receive FIFO"},
                                                     {u.txDropped, "lost to a full transmit FIFO"}};
  for (const auto& [count, what] : errors)
    if (count) line += ", " + number(count) + " " + what;
  return line;
}

std::string uartJson(const UartFigures& u) {
  std::string first;
  for (uint8_t b : u.firstSent) first += (first.empty() ? "" : ",") + number(b);
  return "{\"sent\": " + number(u.sent) + ", \"first_sent\": [" + first + "], \"received\": " + number(u.received) +
         ", \"framing_errors\": " + number(u.framingErrors) + ", \"parity_errors\": " + number(u.parityErrors) +
         ", \"breaks\": " + number(u.breaks) + ", \"receive_overruns\": " + number(u.overruns) +
         ", \"transmit_dropped\": " + number(u.txDropped) + "}";
}

}  // namespace

std::string formatSeconds(Picos t) { return seconds(t) + " s"; }


std::string RunSummary::ending() const {
  if (!outputError.empty()) return "output failed";
  if (endedByGuestError) return "guest error";
  if (!fault.empty()) return "firmware fault";
  if (stopSignal) return signalName(stopSignal);
  if (killedByDebugger) return "killed by the debugger";
  return asked ? "time reached" : "ended";
}

std::string RunSummary::text() const {
  std::string t = "virtual time:    " + seconds(virtualTime) + " s";
  if (stopSignal) t += std::string(" (ended by ") + signalName(stopSignal) + ")";
  if (killedByDebugger) t += " (ended by the debugger's kill)";
  if (endedByGuestError) t += " (ended by the first guest error, --strict)";
  char wall[64];
  std::snprintf(wall, sizeof wall, "\nwall time:       %.3f s\n", wallSeconds);
  t += wall;
  t += "processor:       " + number(instructions) + " instructions, " + number(cycles) + " cycles, " + number(resets) +
       (resets == 1 ? " reset\n" : " resets\n");
  if (!resetLog.empty()) {
    std::string list;
    for (size_t i = 0; i < resetLog.size() && i < kResetsListed; ++i)
      list += (i ? ", " : "") + resetLog[i].second + " at " + seconds(resetLog[i].first) + " s";
    if (resetLog.size() > kResetsListed) list += ", ...";
    t += "resets:          " + list + "\n";
  }
  for (const UartFigures& u : uarts) t += "UART" + std::to_string(u.uart) + ":           " + uartLine(u) + "\n";
  if (uarts.empty()) t += "UARTs:           no traffic\n";
  t += "pin edges:       " + (pinEdges.empty() ? std::string("no pin traced") : edgeList(pinEdges)) + "\n";
  if (guestErrors) t += "guest errors:    " + number(guestErrors) + " (on stderr, repeats counted)\n";
  if (vcdMoved) t += "VCD:             " + number(vcdMoved) + " changes written 1 ns late (pulses under 1 ns)\n";
  for (const auto& [uart, bytes] : terminalDrops)
    t += "UART" + std::to_string(uart) + " terminal:  " + number(bytes) + " bytes dropped (open but not reading)\n";
  if (!outputError.empty()) t += "output:          failed: " + outputError + "\n";
  t += "fault:           " + (fault.empty() ? std::string("none") : fault) + "\n";
  if (haltedAt && virtualTime > *haltedAt)
    t += "after the halt:  " + seconds(virtualTime - *haltedAt) + " s for the UARTs to finish sending\n";
  return t;
}

std::string RunSummary::json() const {
  std::string j = "{\n";
  j += "  \"format\": 2,\n";
  j += "  \"virtual_time_s\": " + seconds(virtualTime) + ",\n";
  j += "  \"virtual_time_ps\": " + number(virtualTime) + ",\n";
  j += "  \"requested_time_ps\": " + (asked ? number(*asked) : std::string("null")) + ",\n";
  char wall[32];
  std::snprintf(wall, sizeof wall, "%.3f", wallSeconds);
  j += std::string("  \"wall_time_s\": ") + wall + ",\n";
  j += "  \"ending\": " + quoted(ending()) + ",\n";
  j += "  \"signal\": " + (stopSignal ? quoted(signalName(stopSignal)) : std::string("null")) + ",\n";
  j += "  \"instructions\": " + number(instructions) + ",\n";
  j += "  \"cycles\": " + number(cycles) + ",\n";
  j += "  \"resets\": " + number(resets) + ",\n";
  std::string resetObjects;
  for (const auto& [time, cause] : resetLog)
    resetObjects += std::string(resetObjects.empty() ? "" : ", ") + "{\"time_ps\": " + number(time) +
                    ", \"cause\": " + quoted(cause) + "}";
  j += "  \"reset_log\": [" + resetObjects + "],\n";
  std::string uartObjects;
  for (const UartFigures& u : uarts)
    uartObjects += std::string(uartObjects.empty() ? "" : ", ") + "\"UART" + std::to_string(u.uart) + "\": " + uartJson(u);
  j += "  \"uarts\": {" + uartObjects + "},\n";
  std::string edges;
  for (const auto& [pin, count] : pinEdges) edges += (edges.empty() ? "" : ", ") + quoted(pin) + ": " + number(count);
  j += "  \"pin_edges\": {" + edges + "},\n";
  j += "  \"guest_errors\": " + number(guestErrors) + ",\n";
  j += "  \"vcd_changes_moved\": " + number(vcdMoved) + ",\n";
  std::string drops;
  for (const auto& [uart, bytes] : terminalDrops)
    drops += (drops.empty() ? "" : ", ") + quoted("UART" + std::to_string(uart)) + ": " + number(bytes);
  j += "  \"terminal_dropped_bytes\": {" + drops + "},\n";
  j += "  \"fault\": " + (fault.empty() ? std::string("null") : quoted(fault)) + ",\n";
  j += "  \"halted_at_ps\": " + (haltedAt ? number(*haltedAt) : std::string("null")) + ",\n";
  j += "  \"output_error\": " + (outputError.empty() ? std::string("null") : quoted(outputError)) + ",\n";
  j += "  \"exit_status\": " + std::to_string(exitStatus) + "\n";
  return j + "}\n";
}

}  // namespace tm4c
