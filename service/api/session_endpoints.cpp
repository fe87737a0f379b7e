/*
 * Turns stored tunnel sessions into JSON records, one per public port, and serves listings,
 * paging, per-port sums, single sessions and latency reports. Each handler lists or finds the
 * bearer user's sessions through ctx.sessions and builds records with portSessionJson. Status
 * filtering happens in portSessions and paging in page. Records are always built in full before
 * paging, so a page costs as much as the whole listing.
 */
#include "api/session_endpoints.h"

#include "api/field_limits.h"
#include "api/json_fields.h"

#include <map>

namespace tarnwickd {

namespace {

// Used when the request has no limit or an empty one.
constexpr std::int64_t kDefaultPageSize = 50;
// Larger limits are clamped to this, not rejected; the clamped value is what the pagination record
// reports.
constexpr std::int64_t kMaxPageSize = 500;
// A round trip longer than a day is no measurement.
constexpr std::int64_t kMaxPingMs = 24LL * 3600 * 1000;

// The client's own description of itself, as its tunnel reported it.
void addClientFields(Json& out, const std::string& clientInfo) {
    // Parsing with exceptions disabled yields a discarded value on malformed text. That value is
    // not an object, so bad or empty client info adds no fields.
    Json info = Json::parse(clientInfo, nullptr, false);
    if (!info.is_object()) return;
    // Snake-case keys from the tunnel's report become camel-case keys in the answer. Values that
    // are not strings, or are empty strings, are left out.
    const std::pair<const char*, const char*> fields[] = {
        {"client_version", "clientVersion"}, {"client_type", "clientType"}, {"client_purpose", "clientPurpose"},
        {"client_name", "clientName"},       {"client_os", "clientOS"},     {"client_os_version", "clientOSVersion"},
        {"client_arch", "clientArch"}};
    for (const auto& [from, to] : fields) {
        if (info.contains(from) && info[from].is_string() && !info[from].get<std::string>().empty()) out[to] = info[from];
    }
}

// A live session is measured up to now, so its duration grows between calls. A start time ahead of
// the clock is clamped to 0. For example, started at 1000 and still live at 1300 gives a duration
// of 300, with updatedAt at the last activity.
Json portSessionJson(ApiContext& ctx, const SessionRecord& session, const SessionPort& port) {
    const AnswerStyle& s = ctx.style;
    std::int64_t end = session.endedAt.value_or(unixNow());
    Json out{{"id", s.integer(port.id)},
             {"sessionId", sessionIdText(session.id)},
             {"userId", s.integer(session.userId)},
             {"proxyId", session.relayId},
             {"port", s.integer(port.port)},
             {"protocol", port.protocol},
             {"clientAddress", port.clientAddress},
             {"connectedAt", rfc3339(session.startedAt)},
             {"bytesSent", s.integer(session.bytesSent)},
             {"bytesReceived", s.integer(session.bytesReceived)},
             {"totalBytes", s.integer(session.bytesSent + session.bytesReceived)},
             {"status", session.endedAt ? "closed" : "active"},
             {"lastActivityAt", rfc3339(session.lastActivityAt)},
             {"duration", s.integer(std::max<std::int64_t>(0, end - session.startedAt))},
             {"createdAt", rfc3339(session.startedAt)},
             {"updatedAt", rfc3339(session.endedAt.value_or(session.lastActivityAt))}};
    if (session.endedAt) out["disconnectedAt"] = rfc3339(*session.endedAt);
    // The proxy block is added only while the session's relay is still configured in this process.
    if (Relay* relay = ctx.findRelay(session.relayId)) {
        out["proxy"] = {{"proxyId", relay->config().id},
                        {"name", relayName(relay->config())},
                        {"ipAddress", relay->config().host},
                        {"port", s.integer(relay->config().tunnelPort)}};
    }
    addClientFields(out, session.clientInfo);
    return out;
}

// An empty status keeps every session and "active" or "closed" keeps only those; any other value
// matches nothing and yields an empty list. A session with no ports produces no record at all.
std::vector<Json> portSessions(ApiContext& ctx, const std::vector<SessionRecord>& sessions, const std::string& status) {
    std::vector<Json> out;
    for (const auto& session : sessions) {
        std::string state = session.endedAt ? "closed" : "active";
        if (!status.empty() && status != state) continue;
        for (const auto& port : session.ports) out.push_back(portSessionJson(ctx, session, port));
    }
    return out;
}

// A missing or empty parameter gives the fallback. Anything but plain digits, including a sign,
// gives nothing. The nine-digit cap keeps stoll and the later offset + size far from overflow.
std::optional<std::int64_t> queryNumber(const Request& request, const std::string& key, std::int64_t fallback) {
    auto it = request.query.find(key);
    if (it == request.query.end() || it->second.empty()) return fallback;
    const std::string& text = it->second;
    if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(text);
}

// A page of the listing with its pagination record; nothing when limit or offset is not a number.
std::optional<Json> page(ApiContext& ctx, const Request& request, const std::vector<Json>& all) {
    auto limit = queryNumber(request, "limit", kDefaultPageSize);
    auto offset = queryNumber(request, "offset", 0);
    // A limit of 0 is rejected like text, while a large offset is allowed and simply yields an
    // empty page.
    if (!limit || !offset || *limit < 1) return std::nullopt;
    std::int64_t size = std::min(*limit, kMaxPageSize);
    std::int64_t total = static_cast<std::int64_t>(all.size());
    Json sessions = Json::array();
    // For example, 120 records with limit 50 and offset 100 give records 100 to 119, and has_more
    // is false because 150 is not below 120.
    for (std::int64_t i = *offset; i < total && i < *offset + size; ++i) sessions.push_back(all[i]);
    return Json{{"sessions", sessions},
                {"pagination",
                 {{"total", ctx.style.integer(total)},
                  {"limit", ctx.style.integer(size)},
                  {"offset", ctx.style.integer(*offset)},
                  {"has_more", *offset + size < total}}}};
}

// Shared 400 answer for the two paged listings when page returns nothing.
Response badPage(const Request& request) {
    return Response::error(400, "INVALID_QUERY", "limit and offset must be numbers", request.requestId);
}

}  // namespace

void registerSessionEndpoints(Router& router, ApiContext& ctx) {
    router.add("GET", "/api/v1/sessions/active", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        // count is the number of port records, not of sessions, since a session with two ports
        // counts twice.
        auto list = portSessions(ctx, ctx.sessions.list(user->id, SessionFilter{std::nullopt, true}), "");
        Json data{{"sessions", list}, {"count", ctx.style.integer(static_cast<std::int64_t>(list.size()))}};
        return Response::json(200, Json{{"data", data}});
    });

    router.add("GET", "/api/v1/sessions/stats", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        struct Sums {
            std::int64_t sessions = 0, sent = 0, received = 0;
        };
        // The ordered map keys on (port, protocol), so byPort comes out sorted by port number,
        // then protocol.
        std::map<std::pair<int, std::string>, Sums> byPort;
        Sums total;
        for (const auto& session : ctx.sessions.list(user->id, {})) {
            // total.sessions counts every session, including ones without ports that never reach
            // byPort.
            ++total.sessions;
            total.sent += session.bytesSent;
            total.received += session.bytesReceived;
            // A session's bytes are added to every one of its ports, so the per-port sums of a
            // multi-port session exceed its share of the total.
            for (const auto& port : session.ports) {
                Sums& sums = byPort[{port.port, port.protocol}];
                ++sums.sessions;
                sums.sent += session.bytesSent;
                sums.received += session.bytesReceived;
            }
        }
        const AnswerStyle& s = ctx.style;
        Json ports = Json::array();
        for (const auto& [key, sums] : byPort) {
            ports.push_back({{"port", s.integer(key.first)},
                             {"protocol", key.second},
                             {"session_count", s.integer(sums.sessions)},
                             {"total_bytes_sent", s.integer(sums.sent)},
                             {"total_bytes_received", s.integer(sums.received)},
                             {"total_bytes", s.integer(sums.sent + sums.received)}});
        }
        Json totals{{"total_sessions", s.integer(total.sessions)},
                    {"total_bytes_sent", s.integer(total.sent)},
                    {"total_bytes_received", s.integer(total.received)},
                    {"total_bytes", s.integer(total.sent + total.received)}};
        return Response::json(200, Json{{"data", {{"byPort", ports}, {"total", totals}}}});
    });

    router.add("POST", "/api/v1/sessions/ping", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        auto body = JsonFields::body(request);
        // Only session_id and reachable are required; error, measured_at and source default to
        // empty strings.
        if (!body.value("session_id").is_string() || !body.value("reachable").is_boolean()) {
            return Response::error(400, "INVALID_REQUEST", "session_id and reachable are required", request.requestId);
        }
        SessionPing ping{body.text("session_id", "", kMaxNameBytes), std::nullopt, body.flag("reachable", false),
                         body.text("error", "", kMaxMessageBytes), body.text("measured_at", "", kMaxNameBytes),
                         body.text("source", "", kMaxNameBytes)};
        // The id must parse and belong to this user; otherwise the answer is 404 and no ping is
        // stored.
        auto session = parseSessionId(ping.sessionId);
        if (!session || !ctx.sessions.find(user->id, *session)) {
            return Response::error(404, "SESSION_NOT_FOUND", "no such session", request.requestId);
        }
        // ping_ms is read through body.integer with the bounds 0 to kMaxPingMs, after the session
        // has been confirmed.
        ping.pingMs = body.integer("ping_ms", 0, kMaxPingMs);
        std::int64_t id = ctx.sessions.addPing(user->id, ping);
        return Response::json(200, Json{{"success", true}, {"data", {{"id", ctx.style.integer(id)}}}});
    });

    router.add("GET", "/api/v1/sessions", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        auto it = request.query.find("status");
        std::string status = it == request.query.end() ? "" : it->second;
        // The status comes from the query as given, with no check of its value; see portSessions.
        auto answer = page(ctx, request, portSessions(ctx, ctx.sessions.list(user->id, {}), status));
        if (!answer) return badPage(request);
        return Response::json(200, Json{{"data", *answer}});
    });

    router.add("GET", "/api/v1/sessions/{sessionId}", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        auto id = parseSessionId(request.params["sessionId"]);
        auto session = id ? ctx.sessions.find(user->id, *id) : std::nullopt;
        if (!session) return Response::error(404, "SESSION_NOT_FOUND", "no such session", request.requestId);
        // Only the first port's record is returned; a session without ports is answered with just
        // its id.
        Json record = session->ports.empty() ? Json{{"sessionId", sessionIdText(session->id)}}
                                             : portSessionJson(ctx, *session, session->ports.front());
        return Response::json(200, Json{{"data", record}});
    });

    router.add("GET", "/api/v1/proxies/{proxyId}/sessions", [&ctx](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        Relay* relay = ctx.findRelay(request.params["proxyId"]);
        if (!relay) return Response::error(404, "PROXY_NOT_FOUND", "selected proxy not found", request.requestId);
        auto it = request.query.find("status");
        std::string status = it == request.query.end() ? "" : it->second;
        // Unlike the other listings, this answer is not wrapped in "data". An unknown relay gives
        // 404 before any paging error is checked.
        auto sessions = ctx.sessions.list(user->id, SessionFilter{relay->config().id, false});
        auto answer = page(ctx, request, portSessions(ctx, sessions, status));
        if (!answer) return badPage(request);
        return Response::json(200, *answer);
    });
}

}  // namespace tarnwickd
