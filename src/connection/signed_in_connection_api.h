/*
 * Implements ConnectionApi by forwarding each call, with its arguments unchanged, to the matching
 * SignedInCalls method and returning that method's result as is. No call adds caching, retries or
 * error translation. The object holds only a reference, so the SignedInCalls it is built with must
 * outlive it. Whether a call runs as the signed-in user depends on that object's state at the
 * moment of the call.
 */
#pragma once
// The connection's service calls, made with the signed-in user's access token.

#include "api/signed_in_calls.h"
#include "connection/connection_api.h"

namespace tarnwick {

class SignedInConnectionApi final : public ConnectionApi {
public:
    explicit SignedInConnectionApi(SignedInCalls& calls) : calls_(calls) {}

    bool signedIn() const override { return calls_.signedIn(); }
    Result<std::vector<APIProxyInfo>> relays() override { return calls_.GetProxies(); }
    Result<std::vector<Token>> tokens() override { return calls_.GetTokens(); }
    Result<Token> createToken(const std::string& proxyID, const std::vector<PortSpec>& ports, int maxPorts,
                              const std::string& duration) override {
        return calls_.CreateToken(proxyID, ports, maxPorts, duration);
    }
    Status deleteToken(std::int64_t tokenID) override { return calls_.DeleteToken(tokenID); }
    Result<APIFindAvailablePortsResponse> findAvailablePorts(const APIFindAvailablePortsRequest& request) override {
        return calls_.FindAvailablePorts(request);
    }
    Result<GetUserPlanResponse> userPlan() override { return calls_.GetUserPlan(); }
    Result<APISessionsResponse> activeSessions() override { return calls_.GetActiveSessions(); }
    Result<CreateSessionPingResponse> sendSessionPing(const CreateSessionPingRequest& request) override {
        return calls_.CreateSessionPing(request);
    }
    Result<PortProbeJob> startPortProbe(const std::string& sessionID, const std::string& probeType) override {
        return calls_.StartPortProbe(sessionID, probeType);
    }
    Result<PortProbeJob> portProbe(const std::string& probeID) override { return calls_.GetPortProbe(probeID); }

private:
    // Not owned and shared with its creator, so signedIn() reports the state of that object at
    // each call.
    SignedInCalls& calls_;
};

}  // namespace tarnwick
