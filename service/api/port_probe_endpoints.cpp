/*
 * Registers the two port-probe routes, which share the API context and the probe registry by
 * reference, so both must outlive the router. The POST handler checks the bearer user, the body,
 * the probe type and the user's session. It then finds the relay and a session port whose protocol
 * matches the type, and hands the target to probes.start. The GET handler only looks a job up by
 * the user and its id, so a job id belonging to another user answers 404.
 */
#include "api/port_probe_endpoints.h"

#include "probe/probe_node.h"

namespace tarnwickd {

void registerPortProbeEndpoints(Router& router, ApiContext& ctx, PortProbes& probes) {
    // The {region} path parameter is never read here, so every region starts probes the same way.
    router.add("POST", "/api/v1/probe-regions/{region}/port-probes", [&ctx, &probes](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        auto body = request.jsonBody();
        // Both fields must be JSON strings. A missing body, a non-object body or a number in
        // either field ends here with 400 before any lookup.
        if (!body || !body->is_object() || !(*body)["sessionId"].is_string() || !(*body)["probeType"].is_string()) {
            return Response::error(400, "INVALID_REQUEST", "sessionId and probeType are required", request.requestId);
        }
        std::string type = (*body)["probeType"].get<std::string>();
        // An empty protocol from probeProtocol means the type is unknown. It is checked before the
        // session so that a bad type gives 400 and not 404.
        std::string protocol = probeProtocol(type);
        if (protocol.empty()) return Response::error(400, "INVALID_PROBE_TYPE", "unknown probe type " + type, request.requestId);
        std::string sessionText = (*body)["sessionId"].get<std::string>();
        auto sessionId = parseSessionId(sessionText);
        // A session id that does not parse is treated like an unknown one, so both give the same
        // 404.
        auto session = sessionId ? ctx.sessions.find(user->id, *sessionId) : std::nullopt;
        if (!session) return Response::error(404, "SESSION_NOT_FOUND", "no such session", request.requestId);
        if (session->endedAt) return Response::error(409, "SESSION_NOT_ACTIVE", "the session has ended", request.requestId);
        Relay* relay = ctx.findRelay(session->relayId);
        // Only the first session port with the probe's protocol is probed; later ports with the
        // same protocol are ignored.
        auto port = std::find_if(session->ports.begin(), session->ports.end(),
                                 [&](const SessionPort& p) { return p.protocol == protocol; });
        if (!relay || port == session->ports.end()) {
            return Response::error(422, "NO_PORT_TO_PROBE", "the session has no " + protocol + " port", request.requestId);
        }
        // The target keeps the session id text exactly as the client sent it, alongside the
        // relay's public host and the chosen port.
        ProbeTarget target{sessionText, relay->config().id, publicHost(relay->config()), port->port, protocol, type};
        auto job = probes.start(user->id, target);
        // An empty job is answered as the per-user limit being reached; the message quotes
        // probes.limits().perUser and asks the client to retry after 2 seconds.
        if (!job) {
            auto refused = Response::error(429, "TOO_MANY_PROBES",
                                           "at most " + std::to_string(probes.limits().perUser) +
                                               " probes may run at once; try again when one has completed",
                                           request.requestId);
            refused.headers.emplace_back("Retry-After", "2");
            return refused;
        }
        return Response::json(200, *job);
    });

    router.add("GET", "/api/v1/port-probes/{probeId}", [&ctx, &probes](Request& request) {
        auto user = bearerUser(request, ctx);
        if (!user) return unauthorized(request);
        auto job = probes.find(user->id, request.params["probeId"]);
        if (!job) return Response::error(404, "PROBE_NOT_FOUND", "no such probe", request.requestId);
        return Response::json(200, *job);
    });
}

}  // namespace tarnwickd
