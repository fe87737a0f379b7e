#pragma once
// The service's calls made for the signed-in user: each takes the access token of the moment and fails with
// "not authenticated" without one. Promo codes are the exception: the service answers those itself.

#include "api/auth_service.h"
#include "api/plan_records.h"
#include "api/port_probe_api.h"
#include "api/relay_records.h"
#include "api/session_api.h"
#include "api/session_records.h"

#include <string>
#include <vector>

namespace tarnwick {

class RegionRuntime;
class StateManager;

class SignedInCalls {
public:
    SignedInCalls(AuthService& api, StateManager& state, RegionRuntime& region)
        : api_(api), state_(state), region_(region) {}

    bool signedIn() const;
    // The signed-in user's access token, or "not authenticated".
    Result<std::string> accessToken() const;

    // Relays, ports, limits and traffic.
    Result<std::vector<APIProxyInfo>> GetProxies();
    Result<APIFindAvailablePortsResponse> FindAvailablePorts(const APIFindAvailablePortsRequest& request);
    Result<APIPortCheckResult> CheckPorts(const std::vector<PortSpec>& ports, const std::string& proxyID);
    Result<APIPortRangesInfo> GetPortRanges(const std::string& proxyID);
    Result<APIUserLimits> GetUserLimits();
    Result<ProxyStatsResponse> GetProxyStats(const std::string& proxyID);
    Result<UserStatsResponse> GetUserStats();

    // Access tokens.
    Result<std::vector<Token>> GetTokens();
    Result<Token> CreateToken(const std::string& proxyID, const std::vector<PortSpec>& ports, int maxPorts,
                              const std::string& duration);
    Status DeleteToken(std::int64_t tokenID);

    // Tunnel sessions as the service sees them.
    Result<APISessionsResponse> GetActiveSessions();
    Result<APISessionsResponse> GetSessions(const QueryParams& params);
    Result<APISession> GetSessionByID(const std::string& sessionID);
    Result<APISessionStatsResponse> GetSessionStats(const QueryParams& params);
    Result<APISessionsResponse> GetProxySessions(const std::string& proxyID, const QueryParams& params);
    Result<CreateSessionPingResponse> CreateSessionPing(const CreateSessionPingRequest& request);

    // Plans and promo codes.
    Result<std::vector<Plan>> GetPlans();
    Result<GetUserPlanResponse> GetUserPlan();
    Result<ValidatePromoCodeResponse> ValidatePromoCode(const std::string& code);
    Result<ApplyPromoCodeResponse> ApplyPromoCode(const std::string& code);

    // External port probes of a session.
    Result<PortProbeJob> StartPortProbe(const std::string& sessionID, const std::string& probeType);
    Result<PortProbeJob> GetPortProbe(const std::string& probeID);

private:
    AuthService& api_;
    StateManager& state_;
    RegionRuntime& region_;
};

}  // namespace tarnwick
