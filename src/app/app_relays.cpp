/*
 * Forwards relay, port and usage queries from App to calls_ unchanged. Results and errors come
 * back as they are, with no logging or locking at this level, and calls_ must be set before any of
 * these is called.
 */
#include "app/app.h"

#include "api/signed_in_calls.h"

namespace tarnwick {

Result<std::vector<APIProxyInfo>> App::GetProxies() { return calls_->GetProxies(); }

Result<APIFindAvailablePortsResponse> App::FindAvailablePorts(const APIFindAvailablePortsRequest& request) {
    return calls_->FindAvailablePorts(request);
}

Result<APIPortCheckResult> App::CheckPorts(const std::vector<PortSpec>& ports, const std::string& proxyID) {
    return calls_->CheckPorts(ports, proxyID);
}

Result<APIPortRangesInfo> App::GetPortRanges(const std::string& proxyID) { return calls_->GetPortRanges(proxyID); }

Result<APIUserLimits> App::GetUserLimits() { return calls_->GetUserLimits(); }

Result<ProxyStatsResponse> App::GetProxyStats(const std::string& proxyID) { return calls_->GetProxyStats(proxyID); }

Result<UserStatsResponse> App::GetUserStats() { return calls_->GetUserStats(); }

}  // namespace tarnwick
