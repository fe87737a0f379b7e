/*
 * Registers the fault-surface control routes through faults.addGuarded. withRelay wraps each
 * handler: it picks the relay named by the body's or the query's "relay" and answers 404 when no
 * relay has that id. The handlers set fault flags, inject frames, drop tunnels, list sessions, or
 * grant a token whose ports findFreePort chooses on the relay's public bind address.
 */
#include "relay/relay_control.h"

#include "relay/port_allocator.h"
#include "store/password_hash.h"

#include <limits>

namespace tarnwickd {

namespace {

Relay* findRelay(std::vector<std::unique_ptr<Relay>>& relays, const std::string& id) {
    for (auto& relay : relays) {
        if (relay->config().id == id) return relay.get();
    }
    return nullptr;
}

std::optional<std::vector<std::uint8_t>> fromHex(const std::string& hex) {
    // Takes two hex digits per byte, so an odd length is refused: "0a1" fails, while "0a1b" gives
    // the bytes 0x0a and 0x1b.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        try {
            // stoi throws on a pair that does not start with a hex digit, and the catch turns that
            // into no result.
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        } catch (...) {
            return std::nullopt;
        }
    }
    return bytes;
}

template <typename T>
void setIfPresent(const Json& body, const char* key, std::atomic<T>& field) {
    // Only keys present in the body change their field; get<T> throws when the JSON value does not
    // convert to T.
    if (body.contains(key)) field = body[key].get<T>();
}

}  // namespace

void registerRelayControl(FaultInjector& faults, Router& router, std::vector<std::unique_ptr<Relay>>& relays,
                          UserStore& users) {
    auto withRelay = [&relays](auto action) {
        return [&relays, action](Request& request) -> Response {
            auto body = request.jsonBody();
            // A body that is not an object falls back to the query parameter, and an empty id from
            // either source becomes relay-1.
            std::string id = body && body->is_object() ? body->value("relay", "relay-1") : request.query["relay"];
            if (id.empty()) id = "relay-1";
            Relay* relay = findRelay(relays, id);
            if (!relay) return Response::error(404, "RELAY_NOT_FOUND", "no relay " + id, request.requestId);
            // Actions get an empty object when the request had no JSON body.
            return action(*relay, body ? *body : Json::object(), request);
        };
    };
    faults.addGuarded(router, "POST", "/_control/relay-faults", withRelay([](Relay& relay, const Json& body, Request&) {
        auto& f = relay.faults();
        setIfPresent(body, "refuseConfig", f.refuseConfig);
        setIfPresent(body, "ackDelayMs", f.ackDelayMs);
        setIfPresent(body, "dropAcks", f.dropAcks);
        setIfPresent(body, "upperCaseAcks", f.upperCaseAcks);
        setIfPresent(body, "stopHeartbeats", f.stopHeartbeats);
        setIfPresent(body, "silent", f.silent);
        setIfPresent(body, "stopReading", f.stopReading);
        setIfPresent(body, "plainForwards", f.plainForwards);
        setIfPresent(body, "nextConnectionId", f.nextConnectionId);
        setIfPresent(body, "bareAnswers", f.bareAnswers);
        return Response::json(200, Json::object());
    }));
    faults.addGuarded(router, "POST", "/_control/relay-inject", withRelay([](Relay& relay, const Json& body, Request& request) {
        auto bytes = fromHex(body.value("frameHex", ""));
        // A missing frameHex yields no bytes and is refused as well.
        if (!bytes || bytes->empty()) return Response::error(400, "INVALID_FRAME", "frameHex must be hex", request.requestId);
        relay.inject(std::move(*bytes));
        return Response::json(200, Json::object());
    }));
    faults.addGuarded(router, "POST", "/_control/relay-drop", withRelay([](Relay& relay, const Json&, Request&) {
        relay.dropTunnels();
        return Response::json(200, Json::object());
    }));
    faults.addGuarded(router, "GET", "/_control/relay-sessions", withRelay([](Relay& relay, const Json&, Request&) {
        return Response::json(200, Json{{"sessions", relay.sessionsJson()}});
    }));
    faults.addGuarded(router, "POST", "/_control/tokens", withRelay([&users](Relay& relay, const Json& body, Request& request) {
        std::string email = body.value("email", "demo@tarnwick.local");
        auto user = users.findByEmail(email);
        if (!user) {
            // An unknown email gets a new user with a random password, so tests need no sign-up
            // step.
            auto id = users.create(email, randomPassword(16));
            user = users.findById(*id);
        }
        const auto& config = relay.config();
        std::string bind = config.publicBind.empty() ? config.host : config.publicBind;
        std::vector<PortGrant> grants;
        for (const auto& port : body.value("ports", Json::array())) {
            // A port missing from an entry becomes 0, which the header describes as allocated by
            // the grant below.
            grants.push_back(PortGrant{port.value("protocol", "tcp"), port.value("port", 0)});
        }
        // No plan limit here: tests take as many tokens as they like.
        TokenRequest wanted{config.id, grants, body.value("expiresIn", 3600), std::numeric_limits<std::int64_t>::max() / 2};
        // Ports are tested for binding on publicBind, or on the relay's host when that is empty,
        // the same address on which openPorts binds a tunnel's public ports.
        TokenGrant granted = relay.tokens().grant(user->id, wanted, [&bind](const std::string& protocol, const std::set<int>& taken) {
            return findFreePort(bind, protocol, taken);
        });
        if (!granted.record) return Response::error(503, "NO_FREE_PORTS", "no free port", request.requestId);
        const TokenRecord& record = *granted.record;
        Json ports = Json::array();
        for (const auto& grant : record.ports) ports.push_back({{"protocol", grant.protocol}, {"port", grant.port}});
        // The relay value is the tunnel host:port that a client connects to, with the port as read
        // back in start.
        return Response::json(200, Json{{"token", record.token},
                                        {"relay", config.host + ":" + std::to_string(config.tunnelPort)},
                                        {"ports", ports}});
    }));
}

}  // namespace tarnwickd
