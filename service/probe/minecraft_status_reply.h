#pragma once
// The body of a Minecraft Java server's status reply, the packet that follows its length prefix: the packet id 0
// as a VarInt, then one string as a VarInt byte count and that many bytes of JSON. A game may answer anything, so
// every field is read within the packet's bounds; what does not fit is no status.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwickd {

// The VarInt at `at` (at most 5 bytes, 32 bits), moving `at` past it; nothing when it runs past the end or on.
std::optional<std::uint32_t> readVarInt(std::string_view bytes, std::size_t& at);

// The status JSON text of a reply packet body; nothing when the packet is not a well-formed status reply.
std::optional<std::string_view> statusJsonText(std::string_view packet);

}  // namespace tarnwickd
