/*
 * Reads session lists, a single session, session statistics and one relay's sessions, and posts a
 * session ping, each through one call to the shared fetch helpers. A local get builds a GET
 * ApiCall with no body for the reads. Query parameters are appended to the path through
 * queryString. IDs go through idPathSegment, whose error is returned before any request.
 */
#include "api/session_api.h"

namespace tarnwick {

namespace {
// Builds a GET with no body for the given path and token; the reads below share it.
ApiCall get(std::string path, const std::string& accessToken) {
    return ApiCall{"GET", std::move(path), std::nullopt, accessToken};
}
}  // namespace

Result<APISessionsResponse> GetActiveSessions(AuthService& api, const std::string& accessToken) {
    // Envelope::Data is passed to the four reads of /api/v1/sessions paths, but not to
    // GetProxySessions.
    return fetchRecord<APISessionsResponse>(api, get("/api/v1/sessions/active", accessToken),
                                            "failed to get active sessions", Envelope::Data);
}

Result<APISessionsResponse> GetSessions(AuthService& api, const std::string& accessToken, const QueryParams& params) {
    return fetchRecord<APISessionsResponse>(api, get("/api/v1/sessions" + queryString(params), accessToken),
                                            "failed to get sessions", Envelope::Data);
}

Result<APISession> GetSessionByID(AuthService& api, const std::string& accessToken, const std::string& sessionID) {
    // The session ID is checked before the path is built, so a refused ID returns its error with
    // no request.
    auto segment = idPathSegment(sessionID);
    if (!segment) return segment.error();
    return fetchRecord<APISession>(api, get("/api/v1/sessions/" + *segment, accessToken), "failed to get session",
                                   Envelope::Data);
}

Result<APISessionStatsResponse> GetSessionStats(AuthService& api, const std::string& accessToken,
                                                const QueryParams& params) {
    return fetchRecord<APISessionStatsResponse>(api, get("/api/v1/sessions/stats" + queryString(params), accessToken),
                                                "failed to get session stats", Envelope::Data);
}

Result<APISessionsResponse> GetProxySessions(AuthService& api, const std::string& accessToken,
                                             const std::string& proxyID, const QueryParams& params) {
    auto segment = idPathSegment(proxyID);
    if (!segment) return segment.error();
    // Unlike the other session reads, this call passes no Envelope argument. queryString follows
    // the fixed "/sessions" part.
    return fetchRecord<APISessionsResponse>(
        api, get("/api/v1/proxies/" + *segment + "/sessions" + queryString(params), accessToken),
        "failed to get proxy sessions");
}

Result<CreateSessionPingResponse> CreateSessionPing(AuthService& api, const std::string& accessToken,
                                                    const CreateSessionPingRequest& request) {
    // The ping request record is encoded as the whole POST body.
    return fetchRecord<CreateSessionPingResponse>(
        api, ApiCall{"POST", "/api/v1/sessions/ping", encodeRecord(request), accessToken},
        "failed to create session ping");
}

}  // namespace tarnwick
