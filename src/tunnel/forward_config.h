#pragma once
// One forward: a public port on the relay mapped to a local host and port.

#include "core/records/record_mapping.h"

#include <string>
#include <vector>

namespace tarnwick {

struct ForwardConfig {
    std::string ID;
    std::string Protocol;
    int ServerPort = 0;
    std::string ClientHost;
    int ClientPort = 0;
    bool Active = false;
    std::string ProcessName;

    static constexpr std::string_view kRecordName = "ForwardConfig";
    bool operator==(const ForwardConfig&) const = default;
};
template <class Map>
void mapRecord(Map& m, ForwardConfig& r) {
    m.text("id", r.ID);
    m.text("protocol", r.Protocol);
    m.integer("serverPort", r.ServerPort);
    m.text("clientHost", r.ClientHost);
    m.integer("clientPort", r.ClientPort);
    m.flag("active", r.Active);
    m.text("processName", r.ProcessName, Omit::WhenEmpty);
}

// A random version-4 UUID, 36 characters, lower-case.
std::string generateID();

// Whether the forward may reach the port configuration line: protocol "tcp" or "udp", ports 1..65535 and a local
// host without separators (":" "," "\n"), white space or control characters, so no input can add entries to the
// line. The relay must be able to name the host back in a forward frame, so it is at most 255 bytes.
Status validateForwardConfig(const ForwardConfig& config);

// Trims and lower-cases protocols, trims hosts, and merges entries with the same protocol and public port;
// conflicting targets for one public port are an error.
Result<std::vector<ForwardConfig>> normalizeForwardConfigs(const std::vector<ForwardConfig>& configs);

// "tcp:25565:127.0.0.1:25565,udp:25565:127.0.0.1:25565" (without the line feed).
std::string portConfigLine(const std::vector<ForwardConfig>& configs);

}  // namespace tarnwick
