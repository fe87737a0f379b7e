#include "api/session_api.h"
#include "app/app.h"

namespace tarnwick {

Result<APISessionsResponse> App::GetActiveSessions() {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetActiveSessions(*auth_, *token);
}

Result<APISessionsResponse> App::GetSessions(const QueryParams& params) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetSessions(*auth_, *token, params);
}

Result<APISession> App::GetSessionByID(const std::string& sessionID) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetSessionByID(*auth_, *token, sessionID);
}

Result<APISessionStatsResponse> App::GetSessionStats(const QueryParams& params) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetSessionStats(*auth_, *token, params);
}

Result<APISessionsResponse> App::GetProxySessions(const std::string& proxyID, const QueryParams& params) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetProxySessions(*auth_, *token, proxyID, params);
}

Result<CreateSessionPingResponse> App::CreateSessionPing(const CreateSessionPingRequest& request) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::CreateSessionPing(*auth_, *token, request);
}

}  // namespace tarnwick
