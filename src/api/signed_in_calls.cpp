/*
 * Calls made for the signed-in user: each method asks accessToken for the token stored in the
 * state manager, returns its error at once when there is none, and otherwise forwards to a free
 * API function or an AuthService method with the same AuthService and that token. The token is
 * read afresh on every call and never cached here, so a sign-out or new sign-in takes effect at
 * the next call. GetProxies and StartPortProbe also read the region's current configuration at
 * call time. The two promo-code calls skip the check and pass the stored token as it is.
 */
#include "api/signed_in_calls.h"

#include "api/plan_api.h"
#include "api/relay_api.h"
#include "core/config/region_runtime.h"
#include "core/storage/state.h"

namespace tarnwick {

// True for any non-empty stored token; nothing here checks whether the service still accepts it.
bool SignedInCalls::signedIn() const { return !state_.GetAccessToken().empty(); }

// The single gate the forwarding methods share: an empty stored token becomes the "not
// authenticated" error.
Result<std::string> SignedInCalls::accessToken() const {
    std::string token = state_.GetAccessToken();
    if (token.empty()) return makeError("not authenticated");
    return token;
}

// The base URL and list path come from the region's configuration at this moment, so a region
// switch changes where the next listing goes.
Result<std::vector<APIProxyInfo>> SignedInCalls::GetProxies() {
    auto token = accessToken();
    // The token's error is returned as this method's result type, so callers see "not
    // authenticated" rather than a request failure.
    if (!token) return token.error();
    auto config = region_.CurrentConfig();
    return tarnwick::GetProxies(api_, *token, config->APIBaseURL, config->ProxiesListPath);
}

Result<APIFindAvailablePortsResponse> SignedInCalls::FindAvailablePorts(const APIFindAvailablePortsRequest& request) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::FindAvailablePorts(api_, *token, request);
}

Result<APIPortCheckResult> SignedInCalls::CheckPorts(const std::vector<PortSpec>& ports, const std::string& proxyID) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::CheckPorts(api_, *token, ports, proxyID);
}

Result<APIPortRangesInfo> SignedInCalls::GetPortRanges(const std::string& proxyID) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetPortRanges(api_, *token, proxyID);
}

Result<APIUserLimits> SignedInCalls::GetUserLimits() {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetUserLimits(api_, *token);
}

Result<ProxyStatsResponse> SignedInCalls::GetProxyStats(const std::string& proxyID) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetProxyStats(api_, *token, proxyID);
}

Result<UserStatsResponse> SignedInCalls::GetUserStats() {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetUserStats(api_, *token);
}

// The token calls go through AuthService's own methods rather than free functions, unlike the
// calls above.
Result<std::vector<Token>> SignedInCalls::GetTokens() {
    auto token = accessToken();
    if (!token) return token.error();
    return api_.GetTokens(*token);
}

Result<Token> SignedInCalls::CreateToken(const std::string& proxyID, const std::vector<PortSpec>& ports, int maxPorts,
                                         const std::string& duration) {
    auto token = accessToken();
    if (!token) return token.error();
    return api_.CreateToken(*token, proxyID, ports, maxPorts, duration);
}

// Returns a Status; the token's error converts into it the same way as into the Result types.
Status SignedInCalls::DeleteToken(std::int64_t tokenID) {
    auto token = accessToken();
    if (!token) return token.error();
    return api_.DeleteToken(*token, tokenID);
}

// The session calls forward unchanged; QueryParams pass through as the caller built them.
Result<APISessionsResponse> SignedInCalls::GetActiveSessions() {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetActiveSessions(api_, *token);
}

Result<APISessionsResponse> SignedInCalls::GetSessions(const QueryParams& params) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetSessions(api_, *token, params);
}

Result<APISession> SignedInCalls::GetSessionByID(const std::string& sessionID) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetSessionByID(api_, *token, sessionID);
}

Result<APISessionStatsResponse> SignedInCalls::GetSessionStats(const QueryParams& params) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetSessionStats(api_, *token, params);
}

Result<APISessionsResponse> SignedInCalls::GetProxySessions(const std::string& proxyID, const QueryParams& params) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetProxySessions(api_, *token, proxyID, params);
}

Result<CreateSessionPingResponse> SignedInCalls::CreateSessionPing(const CreateSessionPingRequest& request) {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::CreateSessionPing(api_, *token, request);
}

Result<std::vector<Plan>> SignedInCalls::GetPlans() {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetPlans(api_, *token);
}

Result<GetUserPlanResponse> SignedInCalls::GetUserPlan() {
    auto token = accessToken();
    if (!token) return token.error();
    return tarnwick::GetUserPlan(api_, *token);
}

// No accessToken check: the stored token is passed even when empty, so the request is still made
// signed out and whatever ValidatePromoCode returns comes back unchanged.
Result<ValidatePromoCodeResponse> SignedInCalls::ValidatePromoCode(const std::string& code) {
    return tarnwick::ValidatePromoCode(api_, state_.GetAccessToken(), code);
}

// Same as ValidatePromoCode: an empty stored token is passed through instead of failing here.
Result<ApplyPromoCodeResponse> SignedInCalls::ApplyPromoCode(const std::string& code) {
    return tarnwick::ApplyPromoCode(api_, state_.GetAccessToken(), code);
}

// The probe path is read from the region's configuration at call time; GetPortProbe below takes no
// path.
Result<PortProbeJob> SignedInCalls::StartPortProbe(const std::string& sessionID, const std::string& probeType) {
    auto token = accessToken();
    if (!token) return token.error();
    return startPortProbe(api_, *token, region_.CurrentConfig()->PortProbePath, sessionID, probeType);
}

Result<PortProbeJob> SignedInCalls::GetPortProbe(const std::string& probeID) {
    auto token = accessToken();
    if (!token) return token.error();
    return getPortProbe(api_, *token, probeID);
}

}  // namespace tarnwick
