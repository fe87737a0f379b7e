#pragma once
// The relays as the quick connect panel lists them: every online relay measured, with its latency and load.

#include "connection/connection_api.h"
#include "connection/relay_choice.h"
#include "core/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

struct QuickConnectProxyPing {
    std::string ProxyID;
    std::string Name;
    std::string IPAddress;
    int Port = 0;
    int PingPort = 0;
    std::string CountryCode;
    std::int64_t ConnectedClients = 0;
    bool Reachable = false;
    std::int64_t PingMs = 0;
    std::int64_t BestPingMs = 0;
    int SuccessfulTests = 0;
    int FailedTests = 0;
    std::string Error;
};
OrderedJson toJson(const QuickConnectProxyPing& ping);

QuickConnectProxyPing proxyPingOf(const QuickConnectProbeResult& result);

// An empty list when no relay is online.
Result<std::vector<QuickConnectProxyPing>> measureProxyPings(ConnectionApi& api, const QuickConnectProbeConfig& config,
                                                             const RttProbe& probe);

}  // namespace tarnwick
