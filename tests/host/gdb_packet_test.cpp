// The GDB stub's wire format: framing, acknowledgement and the requests.
#include "host/gdb_packet.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tm4c::gdb {
namespace {

std::vector<PacketReader::Event> readAll(const std::string& bytes) {
  PacketReader reader;
  std::vector<PacketReader::Event> events;
  for (char c : bytes)
    if (auto e = reader.push(static_cast<uint8_t>(c))) events.push_back(*e);
  return events;
}

TEST(GdbPacket, ReaderSplitsPacketsAcksAndInterrupts) {
  const auto events = readAll("+" + frame("g") + "\x03" + "$m0,4#00" + "-noise" + frame("qC"));
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, PacketReader::Event::Ack);
  EXPECT_EQ(events[1].kind, PacketReader::Event::Packet);
  EXPECT_EQ(events[1].payload, "g");
  EXPECT_EQ(events[2].kind, PacketReader::Event::Interrupt);
  EXPECT_EQ(events[3].kind, PacketReader::Event::BadChecksum);
  EXPECT_EQ(events[4].kind, PacketReader::Event::Nak);
  EXPECT_EQ(events[5].payload, "qC");
}

TEST(GdbPacket, OversizedPacketIsRefusedWithoutGrowingTheBuffer) {
  const auto events = readAll(frame(std::string(kMaxPacket + 1, 'A')) + frame("?"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, PacketReader::Event::Oversized);
  EXPECT_EQ(events[1].payload, "?");
}

TEST(GdbPacket, FrameEscapesWhatTheWireReserves) {
  EXPECT_EQ(frame("OK"), "$OK#9a");
  const std::string framed = frame(std::string("a$b#c}d*e"));
  EXPECT_EQ(framed.substr(0, 14), "$a}\x04" "b}\x03" "c}]d}\x0a" "e");
  std::vector<uint8_t> back;
  ASSERT_TRUE(unescapeBinary(framed.substr(1, framed.size() - 4), back));
  EXPECT_EQ(std::string(back.begin(), back.end()), "a$b#c}d*e");
}

// What the stub sends must read back whole through a reader that checks the
// checksum over the bytes as they travel, escapes included: every reserved
// byte alone, together, and at the ends of the payload.
TEST(GdbPacket, FramedPayloadsWithReservedBytesReadBackWithAGoodChecksum) {
  for (const std::string& payload : std::vector<std::string>{"$", "#", "}", "*", "a$b#c}d*e", "}}**##$$", "*x$", "\x7d\x5d"}) {
    const auto events = readAll(frame(payload));
    ASSERT_EQ(events.size(), 1u) << payload;
    ASSERT_EQ(events[0].kind, PacketReader::Event::Packet) << "bad checksum for " << payload;
    std::vector<uint8_t> back;
    ASSERT_TRUE(unescapeBinary(events[0].payload, back)) << payload;
    EXPECT_EQ(std::string(back.begin(), back.end()), payload);
  }
}

struct RequestCase {
  const char* name;
  const char* payload;
  Request::Kind kind;
  uint64_t address;
  uint64_t length;
};

// ctest shows the case by its name, not as raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class GdbRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(GdbRequest, ParsesToItsKindAndArguments) {
  const RequestCase& c = GetParam();
  const Request r = parseRequest(c.payload);
  EXPECT_EQ(r.kind, c.kind) << c.payload;
  EXPECT_EQ(r.address, c.address);
  EXPECT_EQ(r.length, c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GdbRequest,
    ::testing::Values(RequestCase{"ReadMemory", "m20000200,8", Request::ReadMemory, 0x20000200, 8},
                      RequestCase{"WriteMemory", "M20000200,2:abcd", Request::WriteMemory, 0x20000200, 2},
                      RequestCase{"WriteShortData", "M20000200,3:abcd", Request::Malformed, 0, 0},
                      RequestCase{"BinaryWrite", "X10,2:}\x03z", Request::WriteMemory, 0x10, 2},
                      RequestCase{"Watchpoint", "Z2,20000213,1", Request::InsertPoint, 0x20000213, 1},
                      RequestCase{"BadPointType", "Z9,0,2", Request::Malformed, 0, 0},
                      RequestCase{"OverlongNumber", "m11111111111111111,4", Request::Malformed, 0, 0},
                      RequestCase{"NotHex", "m2000zz00,4", Request::Malformed, 0, 0},
                      RequestCase{"MissingLength", "m20000200", Request::Malformed, 0, 0},
                      RequestCase{"StepThread", "vCont;s:1", Request::Step, 0, 0},
                      RequestCase{"Features", "qXfer:features:read:target.xml:0,ffb", Request::ReadFeatures, 0,
                                  0xffb},
                      RequestCase{"Unknown", "vMustReplyEmpty", Request::Unsupported, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tm4c::gdb
