/*
 * Speaks the Minecraft Java server-list ping over TCP. probeMinecraftJavaStatus normalises the
 * host, connects and hands the stream to exchangeMinecraftStatus. That function sends the
 * handshake and status request as length-framed packets, reads the reply's length, packet id and
 * JSON length as VarInts, and accepts only a non-empty JSON object. Every read and write shares
 * one deadline fixed before connecting.
 */
#include "gamedetect/minecraft_status.h"

#include "core/json.h"
#include "core/text.h"

namespace tarnwick {

namespace {
// A reply announcing more than this is rejected before its body is read.
constexpr std::int32_t kMaxPacketLength = 1048576;
constexpr std::chrono::milliseconds kDefaultTimeout{750};

// Strips every leading '[' and trailing ']', so "[::1]" becomes ::1 before it is used to connect
// and is sent in the handshake.
std::string trimBrackets(std::string host) {
    while (!host.empty() && (host.front() == '[')) host.erase(host.begin());
    while (!host.empty() && (host.back() == ']')) host.pop_back();
    return host;
}
}  // namespace

void writeMinecraftStatusVarInt(std::string& out, std::int32_t value) {
    // Shifting an unsigned copy lets the loop end, so a negative value always takes five bytes.
    // Example: 300 is written as 0xAC 0x02.
    auto bits = static_cast<std::uint32_t>(value);
    do {
        auto byte = static_cast<std::uint8_t>(bits & 0x7F);
        bits >>= 7;
        if (bits != 0) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (bits != 0);
}

Result<std::int32_t> readMinecraftStatusVarInt(TcpStream& stream, TcpStream::Clock::time_point deadline) {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        std::string byte;
        if (auto read = stream.readExactly(1, byte, deadline); !read) return read.error();
        auto b = static_cast<std::uint8_t>(byte[0]);
        // Group i lands at bit 7*i, so reading 0xAC 0x02 gives 44 + (2 << 7) = 300.
        value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return static_cast<std::int32_t>(value);
    }
    return makeError("VarInt is too large");
}

std::string frameMinecraftPacket(std::string_view body) {
    std::string out;
    writeMinecraftStatusVarInt(out, static_cast<std::int32_t>(body.size()));
    out.append(body);
    return out;
}

std::string minecraftHandshakePacket(std::string_view host, int port) {
    std::string body;
    writeMinecraftStatusVarInt(body, 0);  // packet id
    writeMinecraftStatusVarInt(body, kMinecraftStatusProtocolVersion);
    writeMinecraftStatusVarInt(body, static_cast<std::int32_t>(host.size()));
    body.append(host);
    // The port goes out as two bytes, high byte first: 25565 is 0x63 0xDD.
    body.push_back(static_cast<char>((port >> 8) & 0xFF));
    body.push_back(static_cast<char>(port & 0xFF));
    writeMinecraftStatusVarInt(body, 1);  // next state: status
    return frameMinecraftPacket(body);
}

Status exchangeMinecraftStatus(TcpStream& stream, std::string_view host, int port,
                               TcpStream::Clock::time_point deadline) {
    // The status request is a one-byte body holding packet id 0, framed with length 1.
    std::string request = minecraftHandshakePacket(host, port) + frameMinecraftPacket(std::string_view("\0", 1));
    if (auto written = stream.writeAll(request, deadline); !written) return written;

    auto length = readMinecraftStatusVarInt(stream, deadline);
    if (!length) return length.error();
    // The whole packet must hold at least a packet id and a JSON length byte.
    if (*length < 2 || *length > kMaxPacketLength) return errorf("invalid Minecraft response length: {}", *length);
    auto packetID = readMinecraftStatusVarInt(stream, deadline);
    if (!packetID) return packetID.error();
    if (*packetID != 0) return errorf("unexpected Minecraft packet id: {}", *packetID);
    auto jsonLength = readMinecraftStatusVarInt(stream, deadline);
    if (!jsonLength) return jsonLength.error();
    // The JSON length may not exceed the packet length; exactly that many bytes are then read.
    if (*jsonLength < 2 || *jsonLength > *length) return makeError("invalid Minecraft JSON length");
    std::string body;
    if (auto read = stream.readExactly(static_cast<std::size_t>(*jsonLength), body, deadline); !read) return read;

    auto status = parseJson(body);
    if (!status) return wrapError("invalid Minecraft status JSON", status.error());
    if (!status->is_object())
        return errorf("invalid Minecraft status JSON: expected an object, got {}", status->type_name());
    // An empty object {} is refused, so the server must report at least one status field.
    if (status->empty()) return makeError("empty Minecraft status");

    // The ping completes the exchange as a client does; its answer is not needed.
    std::string ping;
    writeMinecraftStatusVarInt(ping, 1);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The current time in milliseconds goes out as eight big-endian bytes after packet id 1.
    for (int shift = 56; shift >= 0; shift -= 8) ping.push_back(static_cast<char>((millis >> shift) & 0xFF));
    (void)stream.writeAll(frameMinecraftPacket(ping), deadline);
    return {};
}

Status probeMinecraftJavaStatus(const std::string& host, int port, std::chrono::milliseconds timeout) {
    if (port < 1 || port > 65535) return makeError("invalid port");
    std::string address = trimBrackets(text::trim(host));
    // A blank or bracket-only host falls back to the loopback address.
    if (address.empty()) address = "127.0.0.1";
    // A zero or negative timeout is replaced before the deadline is computed.
    if (timeout.count() <= 0) timeout = kDefaultTimeout;
    auto deadline = TcpStream::Clock::now() + timeout;
    auto stream = connectTcp(address, port, timeout);
    if (!stream) return stream.error();
    return exchangeMinecraftStatus(**stream, address, port, deadline);
}

}  // namespace tarnwick
