#pragma once
// The service calls that connecting, quick connect, the latency reports and the port probes make for the
// signed-in user. Tests answer them without a service.

#include "api/api_records.h"
#include "api/plan_records.h"
#include "api/port_probe_api.h"
#include "api/relay_records.h"
#include "api/session_records.h"
#include "core/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

class ConnectionApi {
public:
    virtual ~ConnectionApi() = default;

    virtual bool signedIn() const = 0;
    // Every call below fails with "not authenticated" when nobody is signed in.
    virtual Result<std::vector<APIProxyInfo>> relays() = 0;
    virtual Result<std::vector<Token>> tokens() = 0;
    virtual Result<Token> createToken(const std::string& proxyID, const std::vector<PortSpec>& ports, int maxPorts,
                                      const std::string& duration) = 0;
    virtual Status deleteToken(std::int64_t tokenID) = 0;
    virtual Result<APIFindAvailablePortsResponse> findAvailablePorts(const APIFindAvailablePortsRequest& request) = 0;
    virtual Result<GetUserPlanResponse> userPlan() = 0;
    virtual Result<APISessionsResponse> activeSessions() = 0;
    virtual Result<CreateSessionPingResponse> sendSessionPing(const CreateSessionPingRequest& request) = 0;
    virtual Result<PortProbeJob> startPortProbe(const std::string& sessionID, const std::string& probeType) = 0;
    virtual Result<PortProbeJob> portProbe(const std::string& probeID) = 0;
};

}  // namespace tarnwick
