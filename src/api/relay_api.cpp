/*
 * Maps each relay, port and statistics endpoint onto one call to the shared fetch helpers. Each
 * call is given the method, path, body and token, plus a failure text for errors. Any ID placed in
 * a path goes through idPathSegment first, and a refused ID returns its error without any request.
 * GetProxies is the only call that sets baseURL; the others leave the ApiCall as constructed.
 */
#include "api/relay_api.h"

namespace tarnwick {

Result<std::vector<APIProxyInfo>> GetProxies(AuthService& api, const std::string& accessToken,
                                             const std::string& baseURL, const std::string& listPath) {
    ApiCall call{"GET", listPath, std::nullopt, accessToken};
    // baseURL is assigned after construction, because the brace initialiser fills only method,
    // path, body and token.
    call.baseURL = baseURL;
    return fetchRecordList<APIProxyInfo>(api, call, "failed to get proxies");
}

Result<APIFindAvailablePortsResponse> FindAvailablePorts(AuthService& api, const std::string& accessToken,
                                                         const APIFindAvailablePortsRequest& request) {
    // The whole request record is encoded as the POST body, keys as its mapRecord names them.
    return fetchRecord<APIFindAvailablePortsResponse>(
        api, ApiCall{"POST", "/api/v1/tokens/find-available-ports", encodeRecord(request), accessToken},
        "failed to find available ports");
}

Result<APIPortCheckResult> CheckPorts(AuthService& api, const std::string& accessToken,
                                      const std::vector<PortSpec>& ports, const std::string& proxyID) {
    OrderedJson body;
    // The body becomes {"ports": [...], "proxyId": ...}, with the list encoded one PortSpec at a
    // time.
    body["ports"] = encodeRecordList(ports);
    body["proxyId"] = proxyID;
    return fetchRecord<APIPortCheckResult>(api, ApiCall{"POST", "/api/v1/tokens/check-ports", body, accessToken},
                                           "failed to check ports");
}

Result<APIPortRangesInfo> GetPortRanges(AuthService& api, const std::string& accessToken, const std::string& proxyID) {
    // The relay ID is checked before the path is built, so a refused ID returns its error with no
    // request.
    auto segment = idPathSegment(proxyID);
    if (!segment) return segment.error();
    return fetchRecord<APIPortRangesInfo>(
        api, ApiCall{"GET", "/api/v1/tokens/port-ranges/" + *segment, std::nullopt, accessToken},
        "failed to get port ranges");
}

Result<APIUserLimits> GetUserLimits(AuthService& api, const std::string& accessToken) {
    return fetchRecord<APIUserLimits>(api, ApiCall{"GET", "/api/v1/user/limits", std::nullopt, accessToken},
                                      "failed to get user limits");
}

Result<ProxyStatsResponse> GetProxyStats(AuthService& api, const std::string& accessToken, const std::string& proxyID) {
    auto segment = idPathSegment(proxyID);
    if (!segment) return segment.error();
    // The segment sits between two fixed parts, giving /api/v1/proxies/<segment>/stats.
    return fetchRecord<ProxyStatsResponse>(
        api, ApiCall{"GET", "/api/v1/proxies/" + *segment + "/stats", std::nullopt, accessToken},
        "failed to get proxy stats");
}

Result<UserStatsResponse> GetUserStats(AuthService& api, const std::string& accessToken) {
    // Takes no ID, so no path segment is checked before the request.
    return fetchRecord<UserStatsResponse>(api, ApiCall{"GET", "/api/v1/users/stats", std::nullopt, accessToken},
                                          "failed to get user stats");
}

}  // namespace tarnwick
