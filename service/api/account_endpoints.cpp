#include "api/account_endpoints.h"

#include "relay/port_allocator.h"

#include <ctime>

namespace tarnwickd {

namespace {

constexpr std::int64_t kAccessTokenLifetime = 7 * 24 * 3600;

std::string rfc3339(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// "24h", "30m", "90s", or plain seconds.
std::optional<std::int64_t> parseDuration(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::int64_t unit = 1;
    std::string number = text;
    switch (text.back()) {
        case 'h': unit = 3600; number.pop_back(); break;
        case 'm': unit = 60; number.pop_back(); break;
        case 's': number.pop_back(); break;
        default: break;
    }
    try {
        std::size_t used = 0;
        std::int64_t value = std::stoll(number, &used);
        if (used != number.size() || value <= 0 || value > 366 * 24) return value <= 0 ? std::nullopt : std::optional(value * unit);
        return value * unit;
    } catch (...) {
        return std::nullopt;
    }
}

Json loginAnswer(AccountContext& ctx, const UserRecord& user) {
    AccessClaims claims{user.id, user.email, unixNow() + kAccessTokenLifetime};
    return Json{{"accessToken", ctx.jwt.sign(claims)},
                {"refreshToken", "rt_" + randomPassword(40)},
                {"user", {{"id", user.id}, {"email", user.email}}}};
}

}  // namespace

std::optional<UserRecord> bearerUser(const Request& request, AccountContext& ctx) {
    std::string header = request.header("authorization");
    if (header.rfind("Bearer ", 0) != 0) return std::nullopt;
    auto claims = ctx.jwt.verify(header.substr(7));
    if (!claims) return std::nullopt;
    return ctx.users.findById(claims->userId);
}

Response unauthorized(const Request& request) {
    return Response::error(401, "UNAUTHORIZED", "a valid access token is required", request.requestId);
}

Json tokenJson(AccountContext& ctx, const TokenRecord& record) {
    const RelayConfig* relay = nullptr;
    for (const auto& r : *ctx.relays) {
        if (r.id == record.relayId) relay = &r;
    }
    Json ports = Json::array();
    for (const auto& grant : record.ports) ports.push_back({{"protocol", grant.protocol}, {"port", grant.port}});
    bool active = record.expiresAt > unixNow();
    return Json{{"id", record.id},
                {"token", record.token},
                {"jti", "tok-" + std::to_string(record.id)},
                {"expiresAt", rfc3339(record.expiresAt)},
                {"expires_in", std::max<std::int64_t>(0, record.expiresAt - unixNow())},
                {"proxyId", record.relayId},
                {"proxyAddress", relay ? relay->host : ""},
                {"proxyName", relay ? "Relay " + relay->id.substr(relay->id.find('-') + 1) : record.relayId},
                {"ports", ports},
                {"allowAnyNonPrivileged", false},
                {"maxPorts", ctx.maxPortsPerToken},
                {"status", active ? "active" : "expired"},
                {"createdAt", rfc3339(record.createdAt)},
                {"isActive", active},
                {"reservedByCloudServer", false}};
}

void registerAccountEndpoints(Router& router, AccountContext& ctx) {
    router.add("POST", "/api/v1/auth", [&ctx](Request& request) {
        auto body = request.jsonBody();
        if (!body || !body->is_object()) return Response::error(400, "INVALID_REQUEST", "a JSON body is required", request.requestId);
        auto user = ctx.users.authenticate(body->value("email", ""), body->value("password", ""));
        if (!user) return Response::error(401, "INVALID_CREDENTIALS", "invalid email or password", request.requestId);
        return Response::json(200, loginAnswer(ctx, *user));
    });

    router.add("POST", "/api/v1/user", [&ctx](Request& request) {
        auto body = request.jsonBody();
        if (!body || !body->is_object()) return Response::error(400, "INVALID_REQUEST", "a JSON body is required", request.requestId);
        std::string email = body->value("email", "");
        std::string password = body->value("password", "");
        auto at = email.find('@');
        if (at == std::string::npos || at == 0 || at + 1 >= email.size() || email.size() > 254) {
            return Response::error(400, "INVALID_EMAIL", "a valid email address is required", request.requestId);
        }
        if (password.size() < 6) {
            return Response::error(400, "PASSWORD_TOO_SHORT", "the password needs at least 6 characters", request.requestId);
        }
        auto id = ctx.users.create(email, password);
        if (!id) return Response::error(409, "EMAIL_ALREADY_EXISTS", "this email is already registered", request.requestId);
        return Response::json(201, loginAnswer(ctx, *ctx.users.findById(*id)));
    });

    router.add("GET", "/api/v1/tokens", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        Json list = Json::array();
        for (const auto& record : ctx.tokens.listForUser(user->id)) list.push_back(tokenJson(ctx, record));
        return Response::json(200, Json{{"tokens", list}});
    });

    router.add("POST", "/api/v1/tokens", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        auto body = request.jsonBody();
        if (!body || !body->is_object()) return Response::error(400, "INVALID_REQUEST", "a JSON body is required", request.requestId);
        std::string relayId = body->value("proxyId", "");
        const RelayConfig* relay = nullptr;
        for (const auto& r : *ctx.relays) {
            if (r.id == relayId) relay = &r;
        }
        if (!relay) return Response::error(404, "PROXY_NOT_FOUND", "no relay " + relayId, request.requestId);
        auto lifetime = parseDuration(body->value("duration", "24h"));
        if (!lifetime) return Response::error(400, "INVALID_DURATION", "duration must look like 24h", request.requestId);
        const Json& requested = (*body)["ports"];
        if (!requested.is_array() || requested.empty()) {
            return Response::error(400, "INVALID_PORTS", "at least one port is required", request.requestId);
        }
        if (static_cast<int>(requested.size()) > ctx.maxPortsPerToken) {
            return Response::error(403, "PORT_LIMIT_EXCEEDED", "too many ports for one token", request.requestId);
        }
        std::string bind = relay->publicBind.empty() ? relay->host : relay->publicBind;
        std::vector<PortGrant> grants;
        std::set<int> chosen;
        for (const auto& port : requested) {
            PortGrant grant{port.value("protocol", ""), 0};
            if (port.contains("port") && port["port"].is_number_integer()) grant.port = port["port"].get<int>();
            if (grant.protocol != "tcp" && grant.protocol != "udp") {
                return Response::error(400, "INVALID_PORTS", "protocol must be tcp or udp", request.requestId);
            }
            if (grant.port == 0) grant.port = findFreePort(bind, grant.protocol, chosen);
            if (grant.port < 1024 || grant.port > 65535) {
                return Response::error(400, "INVALID_PORTS", "ports must be 1024..65535", request.requestId);
            }
            if (ctx.tokens.portTaken(relay->id, grant.protocol, grant.port)) {
                return Response::error(409, "PORT_IN_USE", "port already reserved", request.requestId);
            }
            chosen.insert(grant.port);
            grants.push_back(grant);
        }
        auto record = ctx.tokens.create(user->id, relay->id, grants, *lifetime);
        return Response::json(201, tokenJson(ctx, record));
    });

    router.add("DELETE", "/api/v1/tokens/{id}", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        std::int64_t id = 0;
        try {
            id = std::stoll(request.params["id"]);
        } catch (...) {
            return Response::error(400, "INVALID_TOKEN_ID", "token id must be a number", request.requestId);
        }
        if (!ctx.tokens.remove(user->id, id)) return Response::error(404, "TOKEN_NOT_FOUND", "no such token", request.requestId);
        return Response::json(200, Json{{"deleted", true}});
    });
}

}  // namespace tarnwickd
