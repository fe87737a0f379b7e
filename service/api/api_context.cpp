#include "api/api_context.h"

#include <ctime>

namespace tarnwickd {

Relay* ApiContext::findRelay(const std::string& id) const {
    for (Relay* relay : relays) {
        if (relay->config().id == id) return relay;
    }
    return nullptr;
}

std::optional<UserRecord> bearerUser(const Request& request, ApiContext& ctx) {
    std::string header = request.header("authorization");
    if (header.rfind("Bearer ", 0) != 0) return std::nullopt;
    auto claims = ctx.jwt.verify(header.substr(7));
    if (!claims) return std::nullopt;
    return ctx.users.findById(claims->userId);
}

Response unauthorized(const Request& request) {
    return Response::error(401, "UNAUTHORIZED", "a valid access token is required", request.requestId);
}

std::string rfc3339(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::string relayName(const RelayConfig& relay) { return "Relay " + relay.id.substr(relay.id.find('-') + 1); }

std::string publicHost(const RelayConfig& relay) { return relay.publicBind.empty() ? relay.host : relay.publicBind; }

}  // namespace tarnwickd
