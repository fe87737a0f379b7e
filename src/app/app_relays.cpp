#include "api/relay_api.h"
#include "app/app.h"

namespace tarnwick {

Result<std::string> App::accessToken() const {
    std::string token = state_->GetAccessToken();
    if (token.empty()) return makeError("not authenticated");
    return token;
}

Result<std::vector<APIProxyInfo>> App::GetProxies() {
    auto token = accessToken();
    if (!token) return token.error();
    auto config = env_.region->CurrentConfig();
    return tarnwick::GetProxies(*auth_, *token, config->APIBaseURL, config->ProxiesListPath);
}

Result<APIFindAvailablePortsResponse> App::FindAvailablePorts(const APIFindAvailablePortsRequest& request) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::FindAvailablePorts(*auth_, *token, request);
}

Result<APIPortCheckResult> App::CheckPorts(const std::vector<PortSpec>& ports, const std::string& proxyID) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::CheckPorts(*auth_, *token, ports, proxyID);
}

Result<APIPortRangesInfo> App::GetPortRanges(const std::string& proxyID) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetPortRanges(*auth_, *token, proxyID);
}

Result<APIUserLimits> App::GetUserLimits() {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetUserLimits(*auth_, *token);
}

Result<ProxyStatsResponse> App::GetProxyStats(const std::string& proxyID) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetProxyStats(*auth_, *token, proxyID);
}

Result<UserStatsResponse> App::GetUserStats() {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetUserStats(*auth_, *token);
}

}  // namespace tarnwick
