#pragma once
// The tunnel sessions the service sees, their statistics, and ping reports about them. Listing parameters are the
// service's; they are passed through, encoded and in key order.

#include "api/auth_service.h"
#include "api/session_records.h"

#include <map>
#include <string>

namespace tarnwick {

using QueryParams = std::map<std::string, std::string>;

Result<APISessionsResponse> GetActiveSessions(AuthService& api, const std::string& accessToken);
Result<APISessionsResponse> GetSessions(AuthService& api, const std::string& accessToken, const QueryParams& params);
Result<APISession> GetSessionByID(AuthService& api, const std::string& accessToken, const std::string& sessionID);
Result<APISessionStatsResponse> GetSessionStats(AuthService& api, const std::string& accessToken,
                                                const QueryParams& params);
Result<APISessionsResponse> GetProxySessions(AuthService& api, const std::string& accessToken,
                                             const std::string& proxyID, const QueryParams& params);
Result<CreateSessionPingResponse> CreateSessionPing(AuthService& api, const std::string& accessToken,
                                                    const CreateSessionPingRequest& request);

}  // namespace tarnwick
