/*
 * Registers the three token routes; each handler first resolves the bearer user and answers
 * unauthorized when there is none. POST checks the body in order (relay, duration, ports) before
 * asking the token store to grant, and passes it a callback that picks free ports on the relay's
 * public host. DELETE removes the token, then ends its tunnels on every relay. tokenJson renders
 * records the same way for the list and the create answers.
 */
#include "api/token_endpoints.h"

#include "api/field_limits.h"
#include "api/json_fields.h"
#include "api/token_request.h"
#include "relay/port_allocator.h"

#include <algorithm>
#include <set>

namespace tarnwickd {

namespace {

// Some key names follow the answer style's snake-case setting; id, ports, status and the other
// fields keep one spelling in both styles, and integers pass through style.integer.
Json tokenJson(ApiContext& ctx, const TokenRecord& record, std::int64_t planMaxPorts) {
    // A record can name a relay that findRelay no longer finds; then the address is empty and the
    // name falls back to the relay id.
    Relay* relay = ctx.findRelay(record.relayId);
    const AnswerStyle& style = ctx.style;
    bool snake = style.snakeCaseTokens;
    Json ports = Json::array();
    for (const auto& grant : record.ports) {
        Json port{{"protocol", grant.protocol}, {"port", style.integer(grant.port)}};
        // clientAddress appears only on grants that set one.
        if (!grant.clientAddress.empty()) port["clientAddress"] = grant.clientAddress;
        ports.push_back(std::move(port));
    }
    bool active = record.expiresAt > unixNow();
    Json token{{"id", style.integer(record.id)},
               {"token", record.token},
               {"jti", "tok-" + std::to_string(record.id)},
               {snake ? "expires_at" : "expiresAt", rfc3339(record.expiresAt)},
               {"expires_in", style.integer(std::max<std::int64_t>(0, record.expiresAt - unixNow()))},
               {"proxyId", record.relayId},
               {snake ? "proxy_address" : "proxyAddress", relay ? relay->config().host : ""},
               {snake ? "proxy_name" : "proxyName", relay ? relayName(relay->config()) : record.relayId},
               {"ports", ports},
               {snake ? "allow_any_non_privileged" : "allowAnyNonPrivileged", false},
               {snake ? "max_ports" : "maxPorts", style.integer(static_cast<std::int64_t>(record.ports.size()))},
               {snake ? "user_max_ports" : "userMaxPorts", style.integer(planMaxPorts)},
               {"status", active ? "active" : "expired"},
               {"createdAt", rfc3339(record.createdAt)},
               {"isActive", active},
               {"reservedByCloudServer", false}};
    return token;
}

}  // namespace

void registerTokenEndpoints(Router& router, ApiContext& ctx) {
    router.add("GET", "/api/v1/tokens", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        // The plan limit is read once and used for every token in the list.
        std::int64_t planMax = ctx.plans.effectivePlan(user->id).maxPorts;
        Json list = Json::array();
        for (const auto& record : ctx.tokens.listForUser(user->id)) list.push_back(tokenJson(ctx, record, planMax));
        return Response::json(200, Json{{"tokens", list}});
    });

    router.add("POST", "/api/v1/tokens", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        auto body = JsonFields::body(request);
        // An absent proxyId is read as empty text and looked up like any other id.
        Relay* relay = ctx.findRelay(body.text("proxyId", "", kMaxNameBytes));
        if (!relay) return Response::error(404, "PROXY_NOT_FOUND", "selected proxy not found", request.requestId);
        // The duration defaults to "24h" when the body has none.
        auto lifetime = parseTokenDuration(body.text("duration", "24h", kMaxNameBytes));
        if (!lifetime) return Response::error(400, "INVALID_DURATION", "duration must look like 24h", request.requestId);
        auto requested = requestedPorts(body.value("ports"));
        // Port problems in the body are answered 400 with the refusal's own code and message.
        if (auto* refusal = std::get_if<PortsRefusal>(&requested)) {
            return Response::error(400, refusal->code, refusal->message, request.requestId);
        }
        const auto& grants = std::get<std::vector<PortGrant>>(requested);
        std::int64_t planMax = ctx.plans.effectivePlan(user->id).maxPorts;
        std::string bind = publicHost(relay->config());
        // The store receives the plan limit with the request; ports asked as 0 are chosen during
        // the grant by the callback, from the set of ports already taken.
        TokenGrant granted = ctx.tokens.grant(
            user->id, TokenRequest{relay->config().id, grants, *lifetime, planMax},
            [&bind](const std::string& protocol, const std::set<int>& taken) { return findFreePort(bind, protocol, taken); });
        // Each refusal maps to its own status: 403 for going over the plan, 409 for a port already
        // reserved, 503 when no port is free. Only None falls through to 201 with the new record.
        switch (granted.refusal) {
            case TokenGrant::Refusal::PortLimit:
                return Response::error(403, "PORT_LIMIT_EXCEEDED",
                                       "your plan allows " + std::to_string(planMax) + " ports in all", request.requestId);
            case TokenGrant::Refusal::PortInUse:
                return Response::error(409, "PORT_IN_USE", "port already reserved", request.requestId);
            case TokenGrant::Refusal::NoFreePort:
                return Response::error(503, "NO_FREE_PORTS", "no free " + granted.conflict.protocol + " port",
                                       request.requestId);
            case TokenGrant::Refusal::None:
                break;
        }
        return Response::json(201, tokenJson(ctx, *granted.record, planMax));
    });

    router.add("DELETE", "/api/v1/tokens/{id}", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        const std::string& text = request.params["id"];
        // At most 18 digits, so stoll cannot overflow: the largest, 999999999999999999, is below
        // the int64 maximum of about 9.22e18. Signs, spaces and empty text are refused.
        if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
            return Response::error(400, "INVALID_TOKEN_ID", "token id must be a number", request.requestId);
        }
        std::int64_t tokenId = std::stoll(text);
        // The removal is given the user's id along with the token id; a false result is answered
        // 404.
        if (!ctx.tokens.remove(user->id, tokenId)) {
            return Response::error(404, "TOKEN_NOT_FOUND", "no such token", request.requestId);
        }
        // Its tunnels go with it, and with them the public ports they hold.
        for (Relay* relay : ctx.relays) relay->endTunnelsOfToken(tokenId);
        return Response::json(200, Json{{"deleted", true}});
    });
}

}  // namespace tarnwickd
