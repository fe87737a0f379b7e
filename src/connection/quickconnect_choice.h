#pragma once
// Quick connect's relay and access token: a token of the user that fits is used again; otherwise a relay is
// chosen (the one asked for, or the best measured one), free public ports are found for the targets and a new
// token is made for them. Tokens whose relay went offline are given back on the way.

#include "connection/connection_api.h"
#include "connection/quickconnect_targets.h"
#include "connection/relay_choice.h"

#include <string>
#include <vector>

namespace tarnwick {

// How relays are measured and one drawn among the best.
struct RelayProbing {
    QuickConnectProbeConfig config;
    RttProbe probe;
    UniformRandom random;
};

struct QuickConnectChoice {
    APIProxyInfo relay;
    Token token;
    bool created = false;  // made by this call: given back when the call fails later
    std::vector<QuickConnectBoundTarget> bound;
};

// `targets` are normalised; `single` applies the rules of one detected endpoint (the stale token sweep and a
// token's first port of the protocol).
Result<QuickConnectChoice> chooseQuickConnectToken(ConnectionApi& api, const RelayProbing& probing,
                                                   const std::string& proxyID, bool forceNewToken,
                                                   const std::vector<QuickConnectTarget>& targets, bool single);

// The relay asked for when it is online, else (for the empty id or "random") the best measured one.
Result<APIProxyInfo> findQuickConnectProxy(const std::vector<APIProxyInfo>& relays, const std::string& proxyID,
                                           const RelayProbing& probing);

// A new token's lifetime for the user's plan; the free plan's when the plan cannot be read.
std::string quickConnectTokenDurationFor(ConnectionApi& api);

// Deletes a token that quick connect made or found stale (nothing for id 0 or when nobody is signed in).
void rollbackQuickConnectToken(ConnectionApi& api, std::int64_t tokenID);

}  // namespace tarnwick
