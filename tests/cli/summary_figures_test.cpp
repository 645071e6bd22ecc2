// Every figure of the summary, on the terminal and in --summary-json, against
// the same image with the same typed input run in process on a Board, counted
// there from the bytes and pin changes themselves: a figure that counts the wrong thing, or lands under
// another figure's name, differs from what the board did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "periph/serial_line.h"
#include "sim_process.h"
#include "trace/run_summary.h"
#include "trace/stream_stats.h"

namespace tm4c::cli {
namespace {

constexpr Picos kRun = 300 * kPicosPerMs;

// What the board did, as an observer on its pins and UART0 saw it.
struct Observed {
  Picos end = 0;
  std::vector<uint8_t> uart0;
  std::map<std::string, std::vector<PinLevel>> pins;  // every change, in order
};

// Typed into PA0 from 100 ms on (as --uart0-in feeds it): 0x01, echoed among
// the frames, is a frame's first byte out of its place.
const std::vector<uint8_t> kTyped = {0x01, 0x55, 0x01, 0x01, 0x02, 0x01, 0x80, 0x01};
constexpr Picos kTypedFrom = 100 * kPicosPerMs;

const Observed& observed() {
  static const Observed o = [] {
    Observed r;
    Board board(ElfImage::load(FIXTURE_ELF));
    SerialTransmitter typist(board.scheduler, board.uart0RxIn);
    board.scheduler.at(kTypedFrom, [&] { typist.send(kTyped, SerialTransmitter::Options(BitPeriod::ofBaud(4800))); });
    board.onPinChange([&](Picos, const std::string& pin, PinLevel level) { r.pins[pin].push_back(level); });
    board.uart0.onTransmitStart = [&](uint8_t byte, Picos) { r.uart0.push_back(byte); };
    board.runFor(kRun);
    r.end = board.now();
    return r;
  }();
  return o;
}

uint64_t wholeFrames(const std::vector<uint8_t>& bytes) {
  const std::vector<uint8_t> frame = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  uint64_t n = 0;
  for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), frame.begin(), frame.end())) != bytes.end(); ++it)
    ++n;
  return n;
}

uint64_t risingEdges(const std::vector<PinLevel>& changes) {
  return static_cast<uint64_t>(std::count(changes.begin(), changes.end(), PinLevel::High));
}

// The bus: data PK0-PK7, its latch clocks PN3/PN4 and PN5, the frame PJ0.
uint64_t busChanges(const Observed& o) {
  uint64_t n = 0;
  for (const auto& [pin, changes] : o.pins)
    if (pin.rfind("PK", 0) == 0 || pin == "PN3" || pin == "PN4" || pin == "PN5" || pin == "PJ0") n += changes.size();
  return n;
}

std::string firstBytesJson(const std::vector<uint8_t>& bytes) {
  std::string s = "[";
  for (size_t i = 0; i < std::min(bytes.size(), StreamStats::kFirstBytesKept); ++i)
    s += (i ? "," : "") + std::to_string(bytes[i]);
  return s + "]";
}

std::string firstBytesText(const std::vector<uint8_t>& bytes) {
  std::string s;
  char hex[4];
  for (size_t i = 0; i < std::min(bytes.size(), StreamStats::kFirstBytesKept); ++i) {
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    s += (i ? " " : "") + std::string(hex);
  }
  return s;
}

struct Figure {
  const char* name;
  const char* jsonKey;
  std::function<std::string(const Observed&)> json;  // the JSON token
  std::function<std::string(const Observed&)> text;  // the terminal summary's line; empty: none
};

void PrintTo(const Figure& f, std::ostream* os) { *os << f.name; }

std::string count(uint64_t n) { return std::to_string(n); }

const Figure kFigures[] = {
    {"Uart0Bytes", "uart0_bytes", [](const Observed& o) { return count(o.uart0.size()); },
     [](const Observed& o) { return "UART0 bytes:     " + count(o.uart0.size()) + " (first: "; }},
    {"FirstBytes", "uart0_first_bytes", [](const Observed& o) { return firstBytesJson(o.uart0); },
     [](const Observed& o) { return "(first: " + firstBytesText(o.uart0) + ")\n"; }},
    {"Frames", "frames", [](const Observed& o) { return count(wholeFrames(o.uart0)); },
     [](const Observed& o) { return "frames seen:     " + count(wholeFrames(o.uart0)) + "\n"; }},
    {"LedFlashes", "led_flashes", [](const Observed& o) { return count(risingEdges(o.pins.at("PN0"))); },
     [](const Observed& o) { return "LED flashes:     " + count(risingEdges(o.pins.at("PN0"))) + "\n"; }},
    {"ParallelBusEvents", "parallel_bus_events", [](const Observed& o) { return count(busChanges(o)); },
     [](const Observed& o) { return "parallel bus:    " + count(busChanges(o)) + " events\n"; }},
    {"VirtualTimePs", "virtual_time_ps", [](const Observed& o) { return count(o.end); },
     [](const Observed& o) { return "virtual time:    " + formatSeconds(o.end) + "\n"; }},
    {"RequestedTimePs", "requested_time_ps", [](const Observed&) { return count(kRun); }, nullptr},
    {"GuestErrors", "guest_errors", [](const Observed&) { return std::string("0"); }, nullptr},
    {"Ending", "ending", [](const Observed&) { return std::string("\"time reached\""); }, nullptr},
};

// One run of tm4c-sim serves every case.
struct CliRun {
  std::map<std::string, std::string> json;  // key: raw token
  std::string text;
};

const CliRun& cliRun() {
  static const CliRun r = [] {
    CliRun run;
    ScratchDir dir;
    writeFile(dir / "typed.bin", kTyped);
    const Outcome o = runSim(
        {FIXTURE_ELF, "--for", "300ms", "--summary-json", dir / "summary.json", "--uart0-in", dir / "typed.bin"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    run.text = o.out;
    const std::vector<uint8_t> bytes = readFile(dir / "summary.json");
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(in, line);) {
      const size_t open = line.find('"'), close = line.find("\": ");
      if (open == std::string::npos || close == std::string::npos) continue;
      std::string value = line.substr(close + 3);
      if (!value.empty() && value.back() == ',') value.pop_back();
      run.json[line.substr(open + 1, close - open - 1)] = value;
    }
    return run;
  }();
  return r;
}

class SummaryFigure : public ::testing::TestWithParam<Figure> {};

TEST_P(SummaryFigure, IsWhatTheBoardDid) {
  const Figure& f = GetParam();
  const Observed& o = observed();
  ASSERT_FALSE(o.uart0.empty());
  const auto it = cliRun().json.find(f.jsonKey);
  ASSERT_NE(it, cliRun().json.end()) << f.jsonKey << " missing from --summary-json";
  EXPECT_EQ(it->second, f.json(o)) << f.jsonKey;
  if (f.text) {
    EXPECT_NE(cliRun().text.find(f.text(o)), std::string::npos) << f.text(o) << "\nin\n" << cliRun().text;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFigure, SummaryFigure, ::testing::ValuesIn(kFigures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tm4c::cli
