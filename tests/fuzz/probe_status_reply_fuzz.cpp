// The probe node's reading of a Minecraft status reply on any bytes a game sends: the packet's length prefix,
// the reply's packet id and JSON text, and what the probe reports of it. A game answers whatever it likes; a
// probe thread that threw would end tarnwickd.

#include "fuzz_check.h"
#include "probe/minecraft_status_reply.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto prefix = tarnwickd::readPacketPrefix(bytes);
    if (prefix.state == tarnwickd::PacketPrefix::State::Complete) {
        FUZZ_CHECK(prefix.header >= 1 && prefix.header <= 4 && prefix.header <= bytes.size());
        FUZZ_CHECK(prefix.length <= (1u << 20));
    }
    // The packet as the probe hands it on: what follows the prefix, or all of it when the prefix was cut.
    std::string_view packet = bytes;
    if (prefix.state == tarnwickd::PacketPrefix::State::Complete) {
        packet = bytes.substr(prefix.header, prefix.length);
    }
    auto text = tarnwickd::statusJsonText(packet);
    if (text) {
        FUZZ_CHECK(text->data() >= packet.data() && text->data() + text->size() <= packet.data() + packet.size());
        auto service = tarnwickd::statusService(*text);
        FUZZ_CHECK(service.is_null() || service.is_object());
        (void)service.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::size_t at = 0;
    while (tarnwickd::readVarInt(packet, at)) FUZZ_CHECK(at <= packet.size());
    return 0;
}
