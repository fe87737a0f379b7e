#include "api/token_request.h"

#include "api/field_limits.h"
#include "api/json_fields.h"

#include <algorithm>

namespace tarnwickd {

namespace {
// The longest lifetime any plan grants ("876000h").
constexpr std::int64_t kMaxTokenLifetime = 876000LL * 3600;
// "HOST:PORT" with a host of letters, digits, dots and hyphens (or an IPv6 address in brackets) and a port of
// 1..65535: the address is only shown back, yet it is kept to a form nobody can read as anything else.
bool validClientAddress(const std::string& address) {
    auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
    std::string host = address.substr(0, colon), port = address.substr(colon + 1);
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    int number = std::stoi(port);
    if (number < 1 || number > 65535) return false;
    bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    const char* allowed = bracketed ? "[]0123456789abcdefABCDEF:."
                                    : "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
    return host.find_first_not_of(allowed) == std::string::npos;
}

}  // namespace

std::optional<std::int64_t> parseTokenDuration(std::string text) {
    if (text.empty()) return std::nullopt;
    std::int64_t unit = 1;
    switch (text.back()) {
        case 'h': unit = 3600; text.pop_back(); break;
        case 'm': unit = 60; text.pop_back(); break;
        case 's': text.pop_back(); break;
        default: break;
    }
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    std::int64_t seconds = std::stoll(text) * unit;
    if (seconds <= 0 || seconds > kMaxTokenLifetime) return std::nullopt;
    return seconds;
}

std::variant<std::vector<PortGrant>, PortsRefusal> requestedPorts(const Json& requested) {
    if (!requested.is_array() || requested.empty()) return PortsRefusal{"INVALID_PORTS", "at least one port is required"};
    std::vector<PortGrant> grants;
    for (std::size_t i = 0; i < requested.size(); ++i) {
        JsonFields port(requested[i], "ports[" + std::to_string(i) + "]");
        PortGrant grant{port.text("protocol", "", kMaxNameBytes), 0};
        if (grant.protocol != "tcp" && grant.protocol != "udp") {
            return PortsRefusal{"INVALID_PORTS", "protocol must be tcp or udp"};
        }
        std::int64_t number = port.integer("port", kAnyInteger.first, kAnyInteger.second).value_or(0);
        // 0 asks for any free port; the store picks it inside the transaction that takes it.
        if (number != 0 && (number < 1024 || number > 65535)) {
            return PortsRefusal{"INVALID_PORTS", "ports must be 1024..65535"};
        }
        grant.port = static_cast<int>(number);
        grant.clientAddress = port.text("clientAddress", "", kMaxNameBytes);
        if (!grant.clientAddress.empty() && !validClientAddress(grant.clientAddress)) {
            return PortsRefusal{"INVALID_PORTS", "clientAddress must be HOST:PORT"};
        }
        bool repeated = grant.port != 0 && std::any_of(grants.begin(), grants.end(), [&](const PortGrant& g) {
            return g.protocol == grant.protocol && g.port == grant.port;
        });
        if (repeated) {
            return PortsRefusal{"DUPLICATE_PORT",
                                grant.protocol + " port " + std::to_string(grant.port) + " is asked for twice"};
        }
        grants.push_back(grant);
    }
    return grants;
}

}  // namespace tarnwickd
