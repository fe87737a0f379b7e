/*
 * Forwards session listing, lookup, statistics and ping calls from App to calls_ unchanged. Query
 * parameters and IDs pass through as given, and any error is returned as calls_ produced it.
 */
#include "app/app.h"

#include "api/signed_in_calls.h"

namespace tarnwick {

Result<APISessionsResponse> App::GetActiveSessions() { return calls_->GetActiveSessions(); }

Result<APISessionsResponse> App::GetSessions(const QueryParams& params) { return calls_->GetSessions(params); }

Result<APISession> App::GetSessionByID(const std::string& sessionID) { return calls_->GetSessionByID(sessionID); }

Result<APISessionStatsResponse> App::GetSessionStats(const QueryParams& params) {
    return calls_->GetSessionStats(params);
}

Result<APISessionsResponse> App::GetProxySessions(const std::string& proxyID, const QueryParams& params) {
    return calls_->GetProxySessions(proxyID, params);
}

Result<CreateSessionPingResponse> App::CreateSessionPing(const CreateSessionPingRequest& request) {
    return calls_->CreateSessionPing(request);
}

}  // namespace tarnwick
