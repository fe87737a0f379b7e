/*
 * Helpers shared by the endpoint families: finding a relay by id, resolving a bearer token to its
 * user, the 401 answer, UTC timestamps, and a relay's display name and public host.
 */
#include "api/api_context.h"

#include <cctype>
#include <ctime>

namespace tarnwickd {

// A linear search in list order: the first relay with that id wins, and nullptr comes back when
// none matches.
Relay* ApiContext::findRelay(const std::string& id) const {
    for (Relay* relay : relays) {
        if (relay->config().id == id) return relay;
    }
    return nullptr;
}

std::optional<UserRecord> bearerUser(const Request& request, ApiContext& ctx) {
    // The scheme's name is case-insensitive (RFC 9110, 11.1); one or more blanks part it from the token.
    std::string value = request.header("authorization");
    std::string_view header = value;
    constexpr std::string_view scheme = "bearer";
    // A blank must follow the scheme directly, so "Bearer" alone or "Bearerabc" is refused.
    if (header.size() <= scheme.size() || header[scheme.size()] != ' ') return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return std::nullopt;
    }
    std::string_view token = header.substr(scheme.size());
    // The rest begins with that blank; all leading blanks are stripped, and min() clamps npos so
    // an all-blank rest becomes empty.
    token.remove_prefix(std::min(token.find_first_not_of(' '), token.size()));
    auto claims = ctx.jwt.verify(std::string(token));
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

// Keeps the text after the first '-', so "eu-1" gives "Relay 1"; with no '-', npos + 1 wraps to 0
// and the whole id is used.
std::string relayName(const RelayConfig& relay) { return "Relay " + relay.id.substr(relay.id.find('-') + 1); }

std::string publicHost(const RelayConfig& relay) { return relay.publicBind.empty() ? relay.host : relay.publicBind; }

}  // namespace tarnwickd
