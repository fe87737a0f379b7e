#include "relay/port_entry.h"

#include "split.h"

#include <vector>

namespace tarnwickd {

std::optional<PortEntry> parsePortEntry(std::string_view text) {
    std::vector<std::string> parts = split(text, ':');
    if (parts.size() != 4) return std::nullopt;
    try {
        PortEntry entry{parts[0], std::stoi(parts[1]), parts[2], std::stoi(parts[3])};
        if ((entry.protocol != "tcp" && entry.protocol != "udp") || entry.publicPort < 1 || entry.publicPort > 65535 ||
            entry.localPort < 1 || entry.localPort > 65535 || entry.host.empty() || entry.host.size() > 255) {
            return std::nullopt;
        }
        return entry;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tarnwickd
