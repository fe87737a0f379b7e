/*
 * Sends the probe start and status requests and turns each answer into a PortProbeJob or an error.
 * Both public calls feed one local helper. It sends the call and decodes a 2xx body as the job.
 * For any other status it builds the message from the body's "code" and "message" strings, and
 * falls back to the bare status.
 */
#include "api/port_probe_api.h"

#include "core/text.h"

namespace tarnwick {

namespace {

// Only the first 16384 bytes of an error body are parsed. A longer body is cut there, and a cut
// JSON document no longer parses, so it ends in the status-only message.
constexpr std::size_t kMaxErrorBody = 16384;

Result<PortProbeJob> probeRequest(AuthService& api, const ApiCall& call) {
    auto response = api.send(call);
    if (!response) {
        // The transport's cause, under this call's own prefix.
        constexpr std::string_view kTransport = "request failed: ";
        const std::string& text = response.errorText();
        // An error text without the prefix passes on unchanged. One with it, such as "request
        // failed: timeout", becomes "port probe request failed: timeout".
        if (!text::startsWith(text, kTransport)) return response.error();
        return errorf("port probe request failed: {}", text.substr(kTransport.size()));
    }
    if (response->status >= 200 && response->status < 300) {
        auto json = parseJson(response->body);
        Result<PortProbeJob> job = json ? decodeRecord<PortProbeJob>(*json) : Result<PortProbeJob>(json.error());
        if (!job) return wrapError("failed to decode port probe response", job.error());
        return job;
    }
    std::string code, message;
    // Only a body that parses to an object is searched, and only string values of the two keys are
    // taken.
    if (auto body = parseJson(std::string_view(response->body).substr(0, kMaxErrorBody)); body && body->is_object()) {
        if (auto it = body->find("code"); it != body->end() && it->is_string()) code = it->get<std::string>();
        if (auto it = body->find("message"); it != body->end() && it->is_string()) message = it->get<std::string>();
    }
    // Both strings give "code: message", and one alone is the whole error. Neither gives the
    // status text, e.g. a 503 without JSON gives "port probe request failed with status 503".
    if (!code.empty() && !message.empty()) return errorf("{}: {}", code, message);
    if (!code.empty() || !message.empty()) return makeError(code.empty() ? message : code);
    return errorf("port probe request failed with status {}", response->status);
}

}  // namespace

Result<PortProbeJob> startPortProbe(AuthService& api, const std::string& accessToken, const std::string& startPath,
                                    const std::string& sessionID, const std::string& probeType) {
    OrderedJson body;
    body["sessionId"] = sessionID;
    body["probeType"] = probeType;
    return probeRequest(api, ApiCall{"POST", startPath, body, accessToken});
}

Result<PortProbeJob> getPortProbe(AuthService& api, const std::string& accessToken, const std::string& probeID) {
    // An empty ID fails before idPathSegment is asked. An ID that idPathSegment refuses also fails
    // without a request.
    if (probeID.empty()) return makeError("probe ID is required");
    auto segment = idPathSegment(probeID);
    if (!segment) return segment.error();
    return probeRequest(api, ApiCall{"GET", "/api/v1/port-probes/" + *segment, std::nullopt, accessToken});
}

}  // namespace tarnwick
