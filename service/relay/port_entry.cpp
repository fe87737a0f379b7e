#include "relay/port_entry.h"

#include "split.h"

#include <charconv>
#include <vector>

namespace tarnwickd {

namespace {

// Decimal digits only, the whole field, without a leading zero: "+80", " 80", "80x" and "080" are not ports, so
// that the line the relay accepts is the line a client writes, and one entry has one spelling.
std::optional<int> portNumber(std::string_view text) {
    if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
    if (text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < 1 || value > 65535) return std::nullopt;
    return value;
}

}  // namespace

std::optional<PortEntry> parsePortEntry(std::string_view text) {
    std::vector<std::string> parts = split(text, ':');
    if (parts.size() != 4) return std::nullopt;
    auto publicPort = portNumber(parts[1]);
    auto localPort = portNumber(parts[3]);
    if ((parts[0] != "tcp" && parts[0] != "udp") || !publicPort || !localPort || parts[2].empty() ||
        parts[2].size() > 255) {
        return std::nullopt;
    }
    return PortEntry{parts[0], *publicPort, parts[2], *localPort};
}

}  // namespace tarnwickd
