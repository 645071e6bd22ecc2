#include "gdb_packet.h"

namespace tm4c::gdb {

namespace {

constexpr uint8_t kInterruptByte = 0x03;
constexpr uint8_t kEscape = '}';
constexpr uint8_t kEscapeXor = 0x20;
constexpr size_t kMaxHexDigits = 16;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

Request malformed(std::string why) {
  Request r;
  r.kind = Request::Malformed;
  r.error = std::move(why);
  return r;
}

// "ADDR,LENGTH" in hex.
bool parseRange(std::string_view text, uint64_t& address, uint64_t& length) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  auto a = parseHexNumber(text.substr(0, comma));
  auto l = parseHexNumber(text.substr(comma + 1));
  if (!a || !l) return false;
  address = *a;
  length = *l;
  return true;
}

Request parseMemoryWrite(std::string_view args, bool binary) {
  Request r;
  r.kind = Request::WriteMemory;
  const size_t colon = args.find(':');
  if (colon == std::string_view::npos || !parseRange(args.substr(0, colon), r.address, r.length))
    return malformed("memory write without ADDR,LENGTH:DATA");
  const std::string_view data = args.substr(colon + 1);
  const bool ok = binary ? unescapeBinary(data, r.data) : fromHex(data, r.data);
  if (!ok || r.data.size() != r.length) return malformed("memory write whose data does not match its length");
  return r;
}

Request parsePoint(std::string_view args, bool insert) {
  Request r;
  r.kind = insert ? Request::InsertPoint : Request::RemovePoint;
  // TYPE,ADDR,KIND (conditions after ';' are not supported and ignored)
  args = args.substr(0, args.find(';'));
  const size_t comma = args.find(',');
  auto type = comma == std::string_view::npos ? std::nullopt : parseHexNumber(args.substr(0, comma));
  if (!type || *type > 4 || !parseRange(args.substr(comma + 1), r.address, r.length))
    return malformed("breakpoint request without TYPE,ADDR,KIND");
  r.pointType = static_cast<unsigned>(*type);
  return r;
}

Request parseResume(std::string_view args, Request::Kind kind) {
  Request r;
  r.kind = kind;
  if (args.empty()) return r;
  auto a = parseHexNumber(args);
  if (!a) return malformed("resume address is not hex");
  r.address = *a;
  r.hasAddress = true;
  return r;
}

}  // namespace

std::optional<PacketReader::Event> PacketReader::push(uint8_t byte) {
  switch (state_) {
    case State::Idle:
      if (byte == '$') {
        state_ = State::Body;
        body_.clear();
        oversized_ = false;
        sum_ = 0;
      } else if (byte == kInterruptByte) {
        return Event{Event::Interrupt, {}};
      } else if (byte == '+') {
        return Event{Event::Ack, {}};
      } else if (byte == '-') {
        return Event{Event::Nak, {}};
      }
      return std::nullopt;  // noise between packets is dropped
    case State::Body:
      if (byte == '#') {
        state_ = State::Check1;
      } else if (byte == '$') {
        // A new start: the client gave up on the packet before.
        body_.clear();
        oversized_ = false;
        sum_ = 0;
      } else {
        sum_ = static_cast<uint8_t>(sum_ + byte);
        if (body_.size() < kMaxPacket) body_.push_back(static_cast<char>(byte));
        else oversized_ = true;
      }
      return std::nullopt;
    case State::Check1: {
      const int d = hexDigit(static_cast<char>(byte));
      if (d < 0) {
        state_ = State::Idle;
        return Event{Event::BadChecksum, {}};
      }
      given_ = static_cast<uint8_t>(d << 4);
      state_ = State::Check2;
      return std::nullopt;
    }
    case State::Check2: {
      state_ = State::Idle;
      const int d = hexDigit(static_cast<char>(byte));
      if (d < 0 || static_cast<uint8_t>(given_ | d) != sum_) return Event{Event::BadChecksum, {}};
      if (oversized_) return Event{Event::Oversized, {}};
      return Event{Event::Packet, std::move(body_)};
    }
  }
  return std::nullopt;
}

uint8_t checksum(std::string_view payload) {
  uint8_t sum = 0;
  for (char c : payload) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return sum;
}

std::string frame(std::string_view payload) {
  std::string body;
  body.reserve(payload.size() + 8);
  for (char c : payload) {
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      body.push_back(static_cast<char>(kEscape));
      body.push_back(static_cast<char>(c ^ kEscapeXor));
    } else {
      body.push_back(c);
    }
  }
  static const char* digits = "0123456789abcdef";
  const uint8_t sum = checksum(body);
  return "$" + body + "#" + digits[sum >> 4] + digits[sum & 0xF];
}

std::string toHex(const uint8_t* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0xF]);
  }
  return out;
}

std::string toHex(std::string_view text) {
  return toHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool fromHex(std::string_view hex, std::vector<uint8_t>& out) {
  out.clear();
  if (hex.size() % 2) return false;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

std::optional<uint64_t> parseHexNumber(std::string_view text) {
  if (text.empty() || text.size() > kMaxHexDigits) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return value;
}

bool unescapeBinary(std::string_view data, std::vector<uint8_t>& out) {
  out.clear();
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(data[i]);
    if (c == kEscape) {
      if (++i == data.size()) return false;
      c = static_cast<uint8_t>(data[i]) ^ kEscapeXor;
    }
    out.push_back(c);
  }
  return true;
}

std::string littleEndianHex(uint64_t value, unsigned bytes) {
  uint8_t b[8];
  for (unsigned i = 0; i < bytes && i < 8; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
  return toHex(b, bytes < 8 ? bytes : 8);
}

Request parseRequest(std::string_view p) {
  Request r;
  if (p.empty()) return r;
  const std::string_view args = p.substr(1);
  switch (p[0]) {
    case '?': r.kind = Request::HaltReason; return r;
    case 'g': r.kind = Request::ReadRegisters; return r;
    case 'G':
      r.kind = Request::WriteRegisters;
      if (!fromHex(args, r.data)) return malformed("register data is not hex");
      return r;
    case 'p': {
      auto n = parseHexNumber(args);
      if (!n || *n > 0xFFFF) return malformed("register number is not hex");
      r.kind = Request::ReadRegister;
      r.reg = static_cast<unsigned>(*n);
      return r;
    }
    case 'P': {
      const size_t eq = args.find('=');
      auto n = eq == std::string_view::npos ? std::nullopt : parseHexNumber(args.substr(0, eq));
      if (!n || *n > 0xFFFF || !fromHex(args.substr(eq + 1), r.data) || r.data.empty())
        return malformed("register write is not N=VALUE in hex");
      r.kind = Request::WriteRegister;
      r.reg = static_cast<unsigned>(*n);
      return r;
    }
    case 'm':
      r.kind = Request::ReadMemory;
      if (!parseRange(args, r.address, r.length)) return malformed("memory read without ADDR,LENGTH");
      return r;
    case 'M': return parseMemoryWrite(args, false);
    case 'X': return parseMemoryWrite(args, true);
    case 'c': return parseResume(args, Request::Continue);
    case 's': return parseResume(args, Request::Step);
    case 'Z': return parsePoint(args, true);
    case 'z': return parsePoint(args, false);
    case 'D': r.kind = Request::Detach; return r;
    case 'k': r.kind = Request::Kill; return r;
    case 'H': r.kind = Request::SetThread; return r;
    case 'T': r.kind = Request::ThreadAlive; return r;
    default: break;
  }
  if (startsWith(p, "qRcmd,")) {
    r.kind = Request::Monitor;
    if (!fromHex(p.substr(6), r.data)) return malformed("monitor command is not hex");
    return r;
  }
  if (p == "vCont?") { r.kind = Request::ResumeActions; return r; }
  if (startsWith(p, "vCont;")) {
    // One thread: the first action applies (a signal to deliver is ignored).
    const char action = p.size() > 6 ? p[6] : '\0';
    if (action == 'c' || action == 'C') { r.kind = Request::Continue; return r; }
    if (action == 's' || action == 'S') { r.kind = Request::Step; return r; }
    return malformed("vCont action other than continue or step");
  }
  if (startsWith(p, "qSupported")) { r.kind = Request::Supported; return r; }
  if (startsWith(p, "qXfer:features:read:")) {
    const std::string_view rest = p.substr(20);
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos || !parseRange(rest.substr(colon + 1), r.address, r.length))
      return malformed("qXfer read without ANNEX:OFFSET,LENGTH");
    r.kind = Request::ReadFeatures;
    r.annex = std::string(rest.substr(0, colon));
    return r;
  }
  if (p == "qAttached" || startsWith(p, "qAttached:")) { r.kind = Request::Attached; return r; }
  if (p == "qC") { r.kind = Request::CurrentThread; return r; }
  if (p == "qfThreadInfo") { r.kind = Request::ThreadListFirst; return r; }
  if (p == "qsThreadInfo") { r.kind = Request::ThreadListNext; return r; }
  return r;
}

}  // namespace tm4c::gdb
