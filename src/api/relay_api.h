#pragma once
// The relay catalogue, free ports, port checks and ranges, the user's limits and traffic statistics.

#include "api/auth_service.h"
#include "api/relay_records.h"

#include <string>
#include <vector>

namespace tarnwick {

// The region's relay list; its base URL and path come from the region configuration.
Result<std::vector<APIProxyInfo>> GetProxies(AuthService& api, const std::string& accessToken,
                                             const std::string& baseURL, const std::string& listPath);
Result<APIFindAvailablePortsResponse> FindAvailablePorts(AuthService& api, const std::string& accessToken,
                                                         const APIFindAvailablePortsRequest& request);
Result<APIPortCheckResult> CheckPorts(AuthService& api, const std::string& accessToken,
                                      const std::vector<PortSpec>& ports, const std::string& proxyID);
Result<APIPortRangesInfo> GetPortRanges(AuthService& api, const std::string& accessToken, const std::string& proxyID);
Result<APIUserLimits> GetUserLimits(AuthService& api, const std::string& accessToken);
Result<ProxyStatsResponse> GetProxyStats(AuthService& api, const std::string& accessToken, const std::string& proxyID);
Result<UserStatsResponse> GetUserStats(AuthService& api, const std::string& accessToken);

}  // namespace tarnwick
