#pragma once
// What a token request (POST /api/v1/tokens) asks for, read from its body before anything is looked up or
// stored. A field of the wrong type throws ClientError, like every body field (api/json_fields.h).

#include "http/message.h"
#include "store/tokens.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwickd {

// "24h", "30m", "90s", or plain seconds; nothing unless it is a positive lifetime a plan can grant.
std::optional<std::int64_t> parseTokenDuration(std::string text);

// Why the ports asked for cannot be granted as asked: an error code and its message.
struct PortsRefusal {
    std::string code;
    std::string message;
};

// The "ports" value: a non-empty list of {"protocol": "tcp"|"udp", "port": 0 or 1024..65535}, 0 asking for any
// free port, no protocol and port asked for twice.
std::variant<std::vector<PortGrant>, PortsRefusal> requestedPorts(const Json& requested);

}  // namespace tarnwickd
