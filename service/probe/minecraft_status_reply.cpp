/*
 * Parses what a Minecraft Java server sends back to a status request without trusting it.
 * readPacketPrefix splits the stream into length-prefixed packets, statusJsonText takes the packet
 * id and the JSON string out of one packet body with readVarInt, and statusService keeps only the
 * version and players of that JSON. Each reader stops at the end of its input and gives no result
 * for a partial or overlong field.
 */
#include "probe/minecraft_status_reply.h"

#include "http/bounded_json.h"

namespace tarnwickd {

namespace {
constexpr std::size_t kMaxVarIntBytes = 5;
constexpr std::uint32_t kStatusPacketId = 0;
constexpr std::size_t kMaxPrefixBytes = 4;
constexpr std::size_t kMaxPacketLength = 1u << 20;
}  // namespace

// Seven payload bits per byte, low bits first, for as long as the top bit is set: 0xAC 0x02 gives
// 0x2C | (2 << 7) = 300. A fifth byte that still has its top bit set gives no value.
std::optional<std::uint32_t> readVarInt(std::string_view bytes, std::size_t& at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kMaxVarIntBytes; ++i) {
        if (at >= bytes.size()) return std::nullopt;
        auto byte = static_cast<std::uint8_t>(bytes[at++]);
        value |= static_cast<std::uint32_t>(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80)) return value;
    }
    return std::nullopt;
}

std::optional<std::string_view> statusJsonText(std::string_view packet) {
    std::size_t at = 0;
    auto id = readVarInt(packet, at);
    if (!id || *id != kStatusPacketId) return std::nullopt;
    auto length = readVarInt(packet, at);
    // The length is compared against the bytes left after the VarInts rather than against at +
    // length; any bytes after the string are ignored.
    if (!length || *length > packet.size() - at) return std::nullopt;
    return packet.substr(at, *length);
}

// Same encoding as readVarInt, read from the start of the stream. Input that ends before the
// prefix does leaves NeedMore, so the caller reads more and calls again with the whole buffer.
PacketPrefix readPacketPrefix(std::string_view bytes) {
    PacketPrefix prefix;
    for (std::size_t i = 0; i < kMaxPrefixBytes; ++i) {
        if (i >= bytes.size()) return prefix;
        auto byte = static_cast<std::uint8_t>(bytes[i]);
        prefix.length |= static_cast<std::size_t>(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80)) {
            prefix.header = i + 1;
            prefix.state = prefix.length > kMaxPacketLength ? PacketPrefix::State::Malformed : PacketPrefix::State::Complete;
            return prefix;
        }
    }
    prefix.state = PacketPrefix::State::Malformed;
    return prefix;
}

nlohmann::json statusService(std::string_view jsonText) {
    // A game answers what it likes: what is passed on (copied, stored, written into answers) is bounded.
    auto parsed = parseBoundedJson(jsonText);
    if (!parsed || !parsed->is_object()) return nullptr;
    nlohmann::json& json = *parsed;
    nlohmann::json service = nlohmann::json::object();
    if (json.contains("version")) service["version"] = json["version"];
    if (json.contains("players")) service["players"] = json["players"];
    return service;
}

}  // namespace tarnwickd
