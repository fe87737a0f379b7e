#pragma once
// The body of a Minecraft Java server's status reply, the packet that follows its length prefix: the packet id 0
// as a VarInt, then one string as a VarInt byte count and that many bytes of JSON. A game may answer anything, so
// every field is read within the packet's bounds; what does not fit is no status.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwickd {

// The VarInt at `at` (at most 5 bytes, 32 bits), moving `at` past it; nothing when it runs past the end or on.
std::optional<std::uint32_t> readVarInt(std::string_view bytes, std::size_t& at);

// The status JSON text of a reply packet body; nothing when the packet is not a well-formed status reply.
std::optional<std::string_view> statusJsonText(std::string_view packet);

// The length prefix of a packet at the start of what was read so far: at most 4 VarInt bytes and 1 MiB.
struct PacketPrefix {
    enum class State { NeedMore, Malformed, Complete };
    State state = State::NeedMore;
    std::size_t header = 0;  // bytes of the prefix itself
    std::size_t length = 0;  // bytes of the packet after it
};
PacketPrefix readPacketPrefix(std::string_view bytes);

// What the probe reports of a status JSON text: its "version" and "players" when it is an object, else null
// (also when it nests deeper than the service passes on).
nlohmann::json statusService(std::string_view jsonText);

}  // namespace tarnwickd
