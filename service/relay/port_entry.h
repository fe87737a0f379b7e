#pragma once
// One entry of a tunnel's port configuration line, "protocol:publicPort:host:localPort"; the line is the entries
// joined by ",". It comes from the client, so nothing about it is trusted.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwickd {

struct PortEntry {
    std::string protocol;  // "tcp" or "udp"
    int publicPort = 0;
    std::string host;  // 1..255 bytes, without ':' (IPv6 targets are not supported)
    int localPort = 0;
};

// The entry, or nothing when any part of it is not what the line allows: ports are 1..65535 in decimal digits
// as a client writes them.
std::optional<PortEntry> parsePortEntry(std::string_view text);

}  // namespace tarnwickd
