#pragma once
// The relay tunnel's frames, spoken by the client and the relay alike: after the text phase (token line, "OK",
// client information line, port configuration line) both directions carry frames of a 1-byte type and a 4-byte
// big-endian connection id, followed by the type's fields. Every layout is written here once: one encoder and
// one decoder per frame type.

#include "wire/byte_buffer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::wire {

enum FrameType : std::uint8_t {
    kForward = 1,          // relay -> client: target port (4), host length (1), host
    kData = 2,             // both: payload length (2), payload
    kClose = 3,            // both: nothing
    kError = 4,            // relay -> client: message length (1), message; id 0 refuses the configuration
    kAck = 5,              // relay -> client: protocol length (1), protocol, public port (4)
    kClientHeartbeat = 6,  // client -> relay, id 0
    kRelayHeartbeat = 7,   // relay -> client, id 0
    // relay -> client, only to a client that announced kForwardFramesWithProtocol: protocol (1), public port (4),
    // target port (4), host length (1), host. A plain forward cannot tell "tcp:T:H:P" from "udp:U:H:P".
    kForwardWithProtocol = 8,
};

// The protocol byte of kForwardWithProtocol.
enum ForwardProtocol : std::uint8_t { kForwardTcp = 1, kForwardUdp = 2 };

inline constexpr std::size_t kHeaderSize = 5;
inline constexpr std::size_t kDataHeaderSize = 7;
// The largest UDP payload over IPv4, and so the largest data payload either end frames or accepts; both ends
// agree on it. A datagram larger than this (IPv6 carries up to 65,527 bytes) is dropped and counted where it is
// read, and a data frame announcing more is skipped and counted by the end that reads it: neither ends a tunnel.
inline constexpr std::size_t kMaxUdpDatagram = 65507;
inline constexpr std::size_t kMaxPayload = kMaxUdpDatagram;
// A TCP read fills at most this much of one data frame.
inline constexpr std::size_t kMaxTcpReadPerFrame = 32768;
// Texts in frames carry a 1-byte length.
inline constexpr std::size_t kMaxFrameText = 255;
inline constexpr std::size_t kMaxAuthAnswer = 1024;

inline constexpr const char* kProtocolVersion = "2";
inline constexpr const char* kCapabilities = "tunnel_heartbeat_v1";
// The client information key and value by which a client asks for kForwardWithProtocol frames. A relay that does
// not know the key ignores it and sends plain forwards, which every client reads.
inline constexpr const char* kForwardFramesKey = "forward_frames";
inline constexpr const char* kForwardFramesWithProtocol = "with_protocol_v1";

inline void putU32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}
inline void putU16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}
inline std::uint32_t getU32(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}
inline std::uint16_t getU16(const std::uint8_t* in) { return static_cast<std::uint16_t>((in[0] << 8) | in[1]); }

// --- encoders --------------------------------------------------------------------------------------------------

// A frame that is its header alone: close, heartbeats.
inline void appendHeader(ByteBuffer& out, FrameType type, std::uint32_t id) {
    std::uint8_t* p = out.reserve(kHeaderSize);
    p[0] = type;
    putU32(p + 1, id);
    out.commit(kHeaderSize);
}

// Room for the payload of one data frame of up to `maxPayload` bytes, so that a socket can read straight into
// the frame; finishData() then writes the header for the size actually read. Nothing is added until then.
inline std::uint8_t* dataSpace(ByteBuffer& out, std::size_t maxPayload) {
    return out.reserve(kDataHeaderSize + maxPayload) + kDataHeaderSize;
}
inline void finishData(ByteBuffer& out, std::uint32_t id, std::size_t payloadSize) {
    std::uint8_t* p = out.reserve(kDataHeaderSize + payloadSize);
    p[0] = kData;
    putU32(p + 1, id);
    putU16(p + 5, static_cast<std::uint16_t>(payloadSize));
    out.commit(kDataHeaderSize + payloadSize);
}
inline void appendData(ByteBuffer& out, std::uint32_t id, const std::uint8_t* payload, std::size_t size) {
    std::memcpy(dataSpace(out, size), payload, size);
    finishData(out, id, size);
}

// Control frames with texts; a text longer than a frame carries is cut to its limit.
std::vector<std::uint8_t> forwardFrame(std::uint32_t id, std::uint32_t targetPort, std::string_view host);
std::vector<std::uint8_t> forwardWithProtocolFrame(std::uint32_t id, ForwardProtocol protocol, std::uint32_t publicPort,
                                                   std::uint32_t targetPort, std::string_view host);
std::vector<std::uint8_t> errorFrame(std::uint32_t id, std::string_view message);
std::vector<std::uint8_t> ackFrame(std::string_view protocol, std::uint32_t publicPort);
std::vector<std::uint8_t> headerFrame(FrameType type, std::uint32_t id);
std::vector<std::uint8_t> dataFrame(std::uint32_t id, const std::uint8_t* payload, std::size_t size);

// --- decoder ---------------------------------------------------------------------------------------------------

// One frame as read, pointing into the bytes it was decoded from. Fields a type does not have stay empty.
struct Frame {
    std::uint8_t type = 0;  // may be a type this end does not know: it is skipped as a bare header
    std::uint32_t id = 0;
    const std::uint8_t* payload = nullptr;  // kData
    std::size_t payloadSize = 0;
    std::string_view text;   // kForward, kForwardWithProtocol: host; kError: message; kAck: protocol
    std::uint32_t port = 0;  // kForward, kForwardWithProtocol: target port; kAck: public port
    std::uint8_t protocol = 0;     // kForwardWithProtocol: a ForwardProtocol (another value names none we serve)
    std::uint32_t publicPort = 0;  // kForwardWithProtocol
    std::size_t size = 0;    // bytes the frame takes on the wire
};

enum class DecodeStatus { Complete, NeedMore, Oversized };

struct Decoded {
    DecodeStatus status = DecodeStatus::NeedMore;
    Frame frame;  // Complete: the frame; Oversized: its type, id, announced payloadSize and size, no payload
};

// The frame at the start of `bytes`, if all of it is there. A whole data frame announcing more than `maxPayload`
// bytes is Oversized: its length is known, so the reader skips it and the stream goes on.
Decoded decodeFrame(const std::uint8_t* bytes, std::size_t available, std::size_t maxPayload = kMaxPayload);

}  // namespace tarnwick::wire
