// libFuzzer target: any bytes from a debugger's connection, through the
// packet reader and the request parser of the GDB stub.
//
// Checked: a packet handed on never exceeds the bounded buffer; a packet the
// reader accepts is exactly the payload that frame() produces again; every
// request parses to a value without reading outside its input; the binary
// and hex decoders agree with the encoders on what they decode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/gdb_packet.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "gdb_packet_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tm4c::gdb;
  PacketReader reader;
  for (size_t i = 0; i < size; ++i) {
    auto event = reader.push(data[i]);
    if (!event || event->kind != PacketReader::Event::Packet) continue;
    const std::string& payload = event->payload;
    require(payload.size() <= kMaxPacket, "a packet longer than the buffer was handed on");
    const Request request = parseRequest(payload);
    if (request.kind == Request::WriteMemory) require(request.data.size() == request.length, "write length mismatch");

    // The reply path: framing then reading back gives the payload again.
    PacketReader echo;
    std::optional<PacketReader::Event> back;
    for (char c : frame(payload)) back = echo.push(static_cast<uint8_t>(c));
    require(back && back->kind == PacketReader::Event::Packet, "a framed payload did not read back as a packet");
    std::vector<uint8_t> raw;
    require(unescapeBinary(back->payload, raw), "a framed payload did not unescape");
    require(std::string(raw.begin(), raw.end()) == payload, "escaping changed the payload");

    std::vector<uint8_t> bytes;
    if (fromHex(payload, bytes)) require(toHex(bytes.data(), bytes.size()).size() == payload.size(), "hex round trip");
  }
  return 0;
}
