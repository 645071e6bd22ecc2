// The GDB Remote Serial Protocol on the wire: framing, acknowledgement,
// hex and binary encodings, and the requests this board's stub serves,
// parsed into plain values. No I/O and no board here, so every byte a
// client can send is checked by the fuzz target.
//
// A packet is `$payload#cc` with cc the modulo-256 sum of the payload in
// hex; the receiver answers `+` or `-` (resend). A lone 0x03 asks a running
// target to stop. Binary data escapes `$ # } *` as `}` followed by the byte
// XOR 0x20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tm4c::gdb {

// The largest payload accepted and advertised (qSupported PacketSize).
constexpr size_t kMaxPacket = 4096;

// Splits a byte stream from the client into packets and control bytes.
class PacketReader {
 public:
  struct Event {
    enum Kind {
      Packet,       // a complete packet with a good checksum: acknowledge it
      BadChecksum,  // answer '-' so the client sends it again
      Oversized,    // longer than kMaxPacket: acknowledged, then refused
      Interrupt,    // 0x03 outside a packet
      Ack,
      Nak,
    } kind;
    std::string payload;  // for Packet
  };

  // Feeds one byte; returns what it completed, if anything.
  std::optional<Event> push(uint8_t byte);
  // True inside a packet (a connection that drops here dropped mid-packet).
  bool midPacket() const { return state_ != State::Idle; }

 private:
  enum class State { Idle, Body, Check1, Check2 };
  State state_ = State::Idle;
  std::string body_;
  bool oversized_ = false;
  uint8_t sum_ = 0;
  uint8_t given_ = 0;
};

uint8_t checksum(std::string_view payload);
// `$payload#cc` with the binary escapes applied.
std::string frame(std::string_view payload);
std::string toHex(const uint8_t* data, size_t size);
std::string toHex(std::string_view text);
// False on an odd length or a character that is not a hex digit.
bool fromHex(std::string_view hex, std::vector<uint8_t>& out);
// A hex number of at most 16 digits.
std::optional<uint64_t> parseHexNumber(std::string_view text);
// Undoes the `}` escapes of binary data; false when the data ends in `}`.
bool unescapeBinary(std::string_view data, std::vector<uint8_t>& out);
// A register value as the target sends it: little-endian bytes in hex.
std::string littleEndianHex(uint64_t value, unsigned bytes);

// A request from the client, parsed.
struct Request {
  enum Kind {
    Unsupported,  // answered with an empty packet
    Malformed,    // answered with an error
    HaltReason,   // ?
    ReadRegisters, WriteRegisters,  // g, G
    ReadRegister, WriteRegister,    // p, P
    ReadMemory, WriteMemory,        // m, M and X
    Continue, Step,                 // c, s (an address resumes there), vCont;c, vCont;s
    ResumeActions,                  // vCont?
    InsertPoint, RemovePoint,       // Z, z
    Detach, Kill,                   // D, k
    Monitor,                        // qRcmd
    Supported,                      // qSupported
    ReadFeatures,                   // qXfer:features:read
    Attached,                       // qAttached
    SetThread,                      // H
    CurrentThread,                  // qC
    ThreadListFirst, ThreadListNext,  // qfThreadInfo, qsThreadInfo
    ThreadAlive,                    // T
  } kind = Unsupported;
  uint64_t address = 0;
  uint64_t length = 0;       // memory and qXfer length, point kind
  unsigned pointType = 0;    // Z/z type: 0 software, 1 hardware, 2 write, 3 read, 4 access watchpoint
  unsigned reg = 0;          // p, P
  bool hasAddress = false;   // c, s with an address
  std::vector<uint8_t> data; // G, P, M, X; qRcmd's command text
  std::string annex;         // qXfer annex
  std::string error;         // Malformed: what was wrong
};

Request parseRequest(std::string_view payload);

}  // namespace tm4c::gdb
