/*
 * Turns the text of the kernel's socket tables into entries. Each line after the header is split
 * on spaces, and the local address and port are decoded from hex. For TCP the state number becomes
 * a name. The inode is kept so a caller can match the entry against a process's descriptors.
 */
#include "platform/linux/proc_net_sockets.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstring>

namespace tarnwick::procfs {

std::string_view tcpStateName(int state) {
    // The index is the state number as the table prints it. Slot 0 is empty because no state uses
    // 0, so 0x0A (10) gives "LISTEN".
    static constexpr std::array<std::string_view, 12> names = {"",           "ESTABLISHED", "SYN_SENT",  "SYN_RECV",
                                                               "FIN_WAIT1",  "FIN_WAIT2",   "TIME_WAIT", "CLOSE",
                                                               "CLOSE_WAIT", "LAST_ACK",    "LISTEN",    "CLOSING"};
    // Zero, negative and out-of-range numbers all read "UNKNOWN" rather than the empty slot 0.
    if (state <= 0 || state >= static_cast<int>(names.size())) return "UNKNOWN";
    return names[static_cast<std::size_t>(state)];
}

namespace {

bool parseHex(std::string_view text, std::uint64_t& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    // A partial parse fails: "0A" gives 10, but "0Ax" is rejected because the parse must reach the
    // text's end, and empty text is an error.
    return error == std::errc{} && end == text.data() + text.size();
}

// Runs of spaces count as one separator, so leading padding and column alignment give no empty
// fields.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The kernel prints each 32-bit word of the address as a native integer, so the words' bytes are copied back
// in memory order.
bool parseAddress(std::string_view hex, bool ipv6, std::string& out) {
    std::size_t words = ipv6 ? 4 : 1;
    // IPv4 is 8 hex digits and IPv6 is 32; any other width rejects the line.
    if (hex.size() != words * 8) return false;
    std::array<std::uint32_t, 4> raw{};
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t value = 0;
        if (!parseHex(hex.substr(w * 8, 8), value)) return false;
        raw[w] = static_cast<std::uint32_t>(value);
    }
    char buffer[INET6_ADDRSTRLEN] = {};
    // inet_ntop reads raw as the address bytes in memory order; for IPv4 only the first word is
    // used.
    if (!::inet_ntop(ipv6 ? AF_INET6 : AF_INET, raw.data(), buffer, sizeof buffer)) return false;
    out = buffer;
    return true;
}

}  // namespace

std::vector<SocketTableEntry> parseSocketTable(std::string_view text, int type, bool ipv6) {
    std::vector<SocketTableEntry> out;
    bool header = true;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a newline; it is still parsed, and the emptied text then ends the
        // loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // The first line holds the column titles.
        if (header) {
            header = false;
            continue;
        }
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
        auto f = fields(line);
        // At least ten fields are needed so that f[9], the inode, exists.
        if (f.size() < 10) continue;
        auto colon = f[1].find(':');
        if (colon == std::string_view::npos) continue;
        SocketTableEntry entry;
        std::uint64_t port = 0, state = 0;
        if (!parseAddress(f[1].substr(0, colon), ipv6, entry.socket.localAddress) ||
            !parseHex(f[1].substr(colon + 1), port) || !parseHex(f[3], state)) {
            continue;
        }
        // The inode is decimal, unlike the hex fields before it.
        auto [end, error] = std::from_chars(f[9].data(), f[9].data() + f[9].size(), entry.inode);
        if (error != std::errc{}) continue;
        entry.socket.type = type;
        entry.socket.localPort = static_cast<int>(port);
        // UDP entries keep their state empty.
        if (type == kSocketTcp) entry.socket.state = std::string(tcpStateName(static_cast<int>(state)));
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace tarnwick::procfs
