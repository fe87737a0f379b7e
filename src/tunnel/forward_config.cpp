/*
 * Checks and tidies port-forward entries and writes them as one line. validateForwardConfig checks
 * a single entry. normalizeForwardConfigs trims and lowercases fields, merges entries for the same
 * protocol and public port, and rejects conflicting targets, but does not validate. portConfigLine
 * joins the entries as protocol:public:host:local, separated by commas.
 */
#include "tunnel/forward_config.h"

#include "core/crypto/crypto.h"
#include "core/text.h"

#include <fmt/format.h>

namespace tarnwick {

std::string generateID() { return crypto::randomUuid(); }

Status validateForwardConfig(const ForwardConfig& config) {
    // The comparison is case-sensitive: " TCP" fails here unless normalizeForwardConfigs has run
    // first.
    if (config.Protocol != "tcp" && config.Protocol != "udp") {
        return errorf("unsupported protocol {}", text::quote(config.Protocol));
    }
    if (config.ServerPort < 1 || config.ServerPort > 65535) return errorf("public port {} is out of range", config.ServerPort);
    if (config.ClientPort < 1 || config.ClientPort > 65535) return errorf("local port {} is out of range", config.ClientPort);
    if (config.ClientHost.empty()) return makeError("local host is empty");
    if (config.ClientHost.size() > 255) return makeError("local host is longer than 255 bytes");
    for (unsigned char c : config.ClientHost) {
        // Control bytes, space, DEL, ':' and ',' are refused because portConfigLine uses ':' and
        // ',' as separators. Bytes of 0x80 and above pass.
        if (c <= 0x20 || c == 0x7f || c == ':' || c == ',') {
            return errorf("local host {} contains a character that is not allowed", text::quote(config.ClientHost));
        }
    }
    return {};
}

Result<std::vector<ForwardConfig>> normalizeForwardConfigs(const std::vector<ForwardConfig>& configs) {
    std::vector<ForwardConfig> kept;
    // Each entry is copied, so trimming leaves the input untouched.
    for (ForwardConfig entry : configs) {
        entry.Protocol = text::toLower(text::trim(entry.Protocol));
        entry.ClientHost = text::trim(entry.ClientHost);
        // Entries are keyed by protocol and public port, and the first occurrence keeps its place.
        // For example, tcp 1234 to h:1 given twice yields one entry, while tcp 1234 to h:1 and to
        // h:2 fails.
        auto same = std::find_if(kept.begin(), kept.end(), [&](const ForwardConfig& k) {
            return k.Protocol == entry.Protocol && k.ServerPort == entry.ServerPort;
        });
        if (same == kept.end()) {
            kept.push_back(std::move(entry));
            continue;
        }
        if (same->ClientHost != entry.ClientHost || same->ClientPort != entry.ClientPort) {
            return errorf("{} port {} has conflicting targets {}:{} and {}:{}", entry.Protocol, entry.ServerPort,
                          same->ClientHost, same->ClientPort, entry.ClientHost, entry.ClientPort);
        }
        // For a duplicate, only a missing process name is taken from the later entry.
        if (same->ProcessName.empty()) same->ProcessName = entry.ProcessName;
    }
    return kept;
}

std::string portConfigLine(const std::vector<ForwardConfig>& configs) {
    std::string line;
    for (const auto& config : configs) {
        // Commas go only between entries, and an empty list gives an empty line. For example, udp
        // 19132 to localhost 19132 gives "udp:19132:localhost:19132".
        if (!line.empty()) line += ',';
        line += fmt::format("{}:{}:{}:{}", config.Protocol, config.ServerPort, config.ClientHost, config.ClientPort);
    }
    return line;
}

}  // namespace tarnwick
