#include "probe/minecraft_status_reply.h"

namespace tarnwickd {

namespace {
constexpr std::size_t kMaxVarIntBytes = 5;
constexpr std::uint32_t kStatusPacketId = 0;
}  // namespace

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
    if (!length || *length > packet.size() - at) return std::nullopt;
    return packet.substr(at, *length);
}

}  // namespace tarnwickd
