/*
 * Serves the relay catalogue, public-port searches and checks, the fixed game-port list, plan
 * limits and per-relay traffic. Every handler first resolves the bearer user and most resolve a
 * relay through ctx.findRelay. Port answers combine ports already reserved by tokens (ctx.tokens)
 * with live bind tests on the relay's public host. Traffic answers are rebuilt from the stored
 * session records on each request through trafficOf and trafficJson.
 */
#include "api/relay_endpoints.h"

#include "api/field_limits.h"
#include "api/json_fields.h"
#include "api/token_endpoints.h"
#include "relay/port_allocator.h"

#include <set>

namespace tarnwickd {

namespace {

// Sequential searches in find-available-ports start here. Random searches use findFreePort without
// this floor.
constexpr int kFirstPublicPort = 20000;
// Upper bound of "count" in find-available-ports; the error text there says 1..64 and must match.
constexpr int kMaxPortsPerSearch = 64;
// Game ports below the automatic range that a user may ask for by number.
const std::vector<int> kWellKnownGamePorts = {2456, 2457, 7777, 19132, 25565, 27015, 28015, 28016};

// The port number goes through ctx.style.integer, like every number in these answers.
Json portSpec(const ApiContext& ctx, const std::string& protocol, int port) {
    return Json{{"protocol", protocol}, {"port", ctx.style.integer(port)}};
}

// Totals cover all listed sessions; the current fields cover only sessions that have no endedAt
// yet.
struct Traffic {
    std::int64_t sent = 0, received = 0;
    std::int64_t currentSent = 0, currentReceived = 0;
};

// For example, an ended session with 100 bytes sent and 50 received plus a live one with 10 and 5
// give sent 110, received 55, currentSent 10 and currentReceived 5. The relayId is passed in the
// session filter: std::nullopt from users/stats and one relay's id from the stats routes.
Traffic trafficOf(ApiContext& ctx, std::int64_t userId, const std::optional<std::string>& relayId) {
    Traffic traffic;
    for (const auto& session : ctx.sessions.list(userId, SessionFilter{relayId, false})) {
        traffic.sent += session.bytesSent;
        traffic.received += session.bytesReceived;
        if (!session.endedAt) {
            traffic.currentSent += session.bytesSent;
            traffic.currentReceived += session.bytesReceived;
        }
    }
    return traffic;
}

Json trafficJson(const ApiContext& ctx, const Traffic& t) {
    const AnswerStyle& s = ctx.style;
    return Json{{"totalBytesSent", s.integer(t.sent)},
                {"totalBytesReceived", s.integer(t.received)},
                {"totalBytes", s.integer(t.sent + t.received)},
                {"currentSessionBytesSent", s.integer(t.currentSent)},
                {"currentSessionBytesReceived", s.integer(t.currentReceived)},
                {"currentSessionBytes", s.integer(t.currentSent + t.currentReceived)}};
}

// Only the exact lowercase strings "tcp" and "udp" pass; "TCP" or a number gives nothing.
std::optional<std::string> protocolOf(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    std::string protocol = value.get<std::string>();
    if (protocol != "tcp" && protocol != "udp") return std::nullopt;
    return protocol;
}

}  // namespace

void registerRelayEndpoints(Router& router, ApiContext& ctx, std::string countryCode) {
    // One process has one set of relays; both regions' categories list it.
    router.add("GET", "/api/v1/proxy-categories/{region}/proxies", [&ctx, countryCode](Request& request) {
        // The same relay list is returned for "eu" and "ru"; any other region gets 404 even for a
        // signed-in user.
        if (!bearerUser(request, ctx)) return unauthorized(request);
        const std::string& region = request.params["region"];
        if (region != "eu" && region != "ru") return Response::error(404, "NOT_FOUND", "no such region", request.requestId);
        Json list = Json::array();
        for (Relay* relay : ctx.relays) {
            const RelayConfig& c = relay->config();
            Json entry{{"proxyId", c.id},
                       {"name", relayName(c)},
                       {"ipAddress", c.host},
                       {"port", ctx.style.integer(c.tunnelPort)},
                       {"status", "online"},
                       {"countryCode", countryCode},
                       {"connectedClients", static_cast<std::int64_t>(relay->liveTunnels())},
                       {"certificateSha256", ctx.certificateSha256}};
            // pingPort is left out of the entry when the relay's ping port is 0.
            if (c.pingPort != 0) entry["pingPort"] = ctx.style.integer(c.pingPort);
            list.push_back(std::move(entry));
        }
        return Response::json(200, list);
    });

    router.add("POST", "/api/v1/tokens/find-available-ports", [&ctx](Request& request) {
        if (!bearerUser(request, ctx)) return unauthorized(request);
        auto body = JsonFields::body(request);
        Relay* relay = ctx.findRelay(body.text("proxyId", "", kMaxNameBytes));
        if (!relay) return Response::error(404, "PROXY_NOT_FOUND", "selected proxy not found", request.requestId);
        const Json& protocols = body.value("protocols");
        // The integer is read with the widest bounds and range-checked on the next line, so a
        // count of 0 or 65 gives the 400 below.
        auto count = body.integer("count", kAnyInteger.first, kAnyInteger.second);
        if (!protocols.is_array() || protocols.empty() || !count || *count < 1 || *count > kMaxPortsPerSearch) {
            return Response::error(400, "INVALID_REQUEST", "protocols and a count of 1..64 are required", request.requestId);
        }
        // Ports are searched per protocol, in the order the protocols are listed. An entry that is
        // not tcp or udp aborts the whole request with 400, even after earlier protocols were
        // searched.
        bool random = body.flag("random", false);
        const Json& excluded = body.value("excludePorts");
        std::string bind = publicHost(relay->config());
        Json ports = Json::array();
        for (const auto& value : protocols) {
            auto protocol = protocolOf(value);
            if (!protocol) return Response::error(400, "INVALID_PORTS", "protocol must be tcp or udp", request.requestId);
            // The taken set starts from the ports tokens have reserved on this relay for the
            // protocol, then gains the client's excluded ports.
            std::set<int> taken = ctx.tokens.reservedPorts(relay->config().id, *protocol);
            if (excluded.is_object() && excluded.contains(*protocol) && excluded[*protocol].is_array()) {
                for (const auto& port : excluded[*protocol]) {
                    // Excluded entries that are not integers or lie outside 1..65535 are silently
                    // skipped. The range check comes first, so get<int> cannot overflow.
                    if (port.is_number_integer() && port.get<std::int64_t>() > 0 && port.get<std::int64_t>() <= 65535) {
                        taken.insert(port.get<int>());
                    }
                }
            }
            for (std::int64_t i = 0; i < *count; ++i) {
                // Each found port is added to taken, so the next search in this loop cannot return
                // it again.
                int port = random ? findFreePort(bind, *protocol, taken)
                                  : findFreePortFrom(bind, *protocol, taken, kFirstPublicPort);
                // A port of 0 means nothing more was found, so fewer than count ports may be
                // returned for this protocol without any error.
                if (port == 0) break;
                taken.insert(port);
                ports.push_back(portSpec(ctx, *protocol, port));
            }
        }
        return Response::json(200, Json{{"ports", ports}});
    });

    // One malformed entry, such as a missing protocol or a non-integer port, rejects the whole
    // list with 400. Otherwise every entry that is not free is listed.
    router.add("POST", "/api/v1/tokens/check-ports", [&ctx](Request& request) {
        if (!bearerUser(request, ctx)) return unauthorized(request);
        auto body = JsonFields::body(request);
        Relay* relay = ctx.findRelay(body.text("proxyId", "", kMaxNameBytes));
        if (!relay) return Response::error(404, "PROXY_NOT_FOUND", "selected proxy not found", request.requestId);
        const Json& ports = body.value("ports");
        if (!ports.is_array()) return Response::error(400, "INVALID_PORTS", "ports must be a list", request.requestId);
        Json conflicts = Json::array();
        for (const auto& port : ports) {
            auto protocol = port.is_object() ? protocolOf(port.value("protocol", Json())) : std::nullopt;
            auto number = port.is_object() && port.contains("port") && port["port"].is_number_integer()
                              ? std::optional<std::int64_t>(port["port"].get<std::int64_t>())
                              : std::nullopt;
            if (!protocol || !number || *number < 0 || *number > 65535) {
                return Response::error(400, "INVALID_PORTS", "each port needs a protocol and a number", request.requestId);
            }
            int portNumber = static_cast<int>(*number);
            // A port is free only if it is 1024 or above, not held by a token on this relay and
            // bindable on its public host. The && order means the bind test runs only for ports
            // that pass the cheaper checks. For example, tcp 80 and a free udp 25565 give
            // available false, with conflicts holding only tcp 80.
            bool free = portNumber >= 1024 && !ctx.tokens.portTaken(relay->config().id, *protocol, portNumber) &&
                        portBindable(publicHost(relay->config()), *protocol, portNumber);
            if (!free) conflicts.push_back(portSpec(ctx, *protocol, portNumber));
        }
        // conflicts appears in the answer only when at least one port failed.
        Json answer{{"available", conflicts.empty()}};
        if (!conflicts.empty()) answer["conflicts"] = conflicts;
        return Response::json(200, answer);
    });

    router.add("GET", "/api/v1/tokens/port-ranges/{proxyId}", [&ctx](Request& request) {
        if (!bearerUser(request, ctx)) return unauthorized(request);
        // The relay only has to exist. The answer is the fixed kWellKnownGamePorts list, given
        // identically for tcp and udp.
        if (!ctx.findRelay(request.params["proxyId"])) {
            return Response::error(404, "PROXY_NOT_FOUND", "selected proxy not found", request.requestId);
        }
        Json numbers = Json::array();
        for (int port : kWellKnownGamePorts) numbers.push_back(ctx.style.integer(port));
        Json allowed = Json::array({Json{{"protocol", "tcp"}, {"ports", numbers}}, Json{{"protocol", "udp"}, {"ports", numbers}}});
        return Response::json(200, Json{{"proxy", {{"allowedPorts", allowed}}}});
    });

    router.add("GET", "/api/v1/user/limits", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        // available is clamped at zero, so a user holding 7 ports on a plan of 5 sees 0 and not
        // -2.
        std::int64_t max = ctx.plans.effectivePlan(user->id).maxPorts;
        std::int64_t used = ctx.tokens.portsHeld(user->id);
        return Response::json(200, Json{{"maxPorts", ctx.style.integer(max)},
                                        {"usedPorts", ctx.style.integer(used)},
                                        {"availablePorts", ctx.style.integer(std::max<std::int64_t>(0, max - used))}});
    });

    router.add("GET", "/api/v1/proxies/{proxyId}/stats", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        Relay* relay = ctx.findRelay(request.params["proxyId"]);
        if (!relay) return Response::error(404, "PROXY_NOT_FOUND", "selected proxy not found", request.requestId);
        // status and isOnline are fixed values for any configured relay; the stats come from the
        // caller's own sessions on it.
        return Response::json(200, Json{{"proxyId", relay->config().id},
                                        {"name", relayName(relay->config())},
                                        {"status", "online"},
                                        {"isOnline", true},
                                        {"stats", trafficJson(ctx, trafficOf(ctx, user->id, relay->config().id))}});
    });

    router.add("GET", "/api/v1/users/stats", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        // The all-relay traffic is summed once, then each relay is summed again through its own
        // session listing.
        Traffic all = trafficOf(ctx, user->id, std::nullopt);
        Json proxies = Json::array();
        for (Relay* relay : ctx.relays) {
            proxies.push_back({{"proxyId", relay->config().id},
                               {"name", relayName(relay->config())},
                               {"status", "online"},
                               {"isOnline", true},
                               {"trafficStats", trafficJson(ctx, trafficOf(ctx, user->id, relay->config().id))}});
        }
        // total counts bytes sent plus received, and the same figure fills both totalBytesUsed and
        // monthlyBytesUsed.
        std::int64_t total = all.sent + all.received;
        return Response::json(200, Json{{"userId", ctx.style.integer(user->id)},
                                        {"email", user->email},
                                        {"stats", {{"totalBytesUsed", ctx.style.integer(total)},
                                                   {"monthlyBytesUsed", ctx.style.integer(total)}}},
                                        {"proxies", proxies}});
    });
}

}  // namespace tarnwickd
