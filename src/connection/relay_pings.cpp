/*
 * Turns relay probe results into the rows of the quick connect ping list. measureRelayPings
 * fetches the relays from the API and probes them with probeQuickConnectProxies. It then maps each
 * result through relayPingOf, keeping the probe order: reachable relays first, then by median.
 */
#include "connection/relay_pings.h"

#include "core/log.h"

namespace tarnwick {

QuickConnectProxyPing relayPingOf(const QuickConnectProbeResult& result) {
    QuickConnectProxyPing ping;
    ping.ProxyID = result.Proxy.ProxyID;
    ping.Name = result.Proxy.Name;
    ping.IPAddress = result.Proxy.IPAddress;
    ping.Port = result.Proxy.Port;
    ping.PingPort = result.ProbePort;
    ping.CountryCode = result.Proxy.CountryCode;
    ping.ConnectedClients = result.Proxy.ConnectedClients;
    ping.Reachable = result.SuccessfulAttempts > 0;
    if (ping.Reachable) {
        // Only reachable relays get times, truncated to whole milliseconds, so 12.9 ms shows as
        // 12.
        ping.PingMs = std::chrono::duration_cast<std::chrono::milliseconds>(result.MedianRTT).count();
        ping.BestPingMs = std::chrono::duration_cast<std::chrono::milliseconds>(result.BestRTT).count();
    }
    ping.SuccessfulTests = result.SuccessfulAttempts;
    ping.FailedTests = result.FailedAttempts;
    ping.Error = result.Error;
    return ping;
}

Result<std::vector<QuickConnectProxyPing>> measureRelayPings(ConnectionApi& api, const QuickConnectProbeConfig& config,
                                                             const RttProbe& probe) {
    logf("[APP] QuickConnect proxy ping scan started");
    auto relays = api.relays();
    // A failure to fetch the relays is the only error this function returns.
    if (!relays) {
        logf("[APP] QuickConnect proxy ping scan failed: {}", relays.errorText());
        return wrapError("failed to get proxies", relays.error());
    }
    auto results = probeQuickConnectProxies(*relays, config, probe);
    std::vector<QuickConnectProxyPing> pings;
    int reachable = 0;
    // A failed probe run, such as one with no online relay, yields an empty list instead of an
    // error.
    for (const auto& result : results ? *results : std::vector<QuickConnectProbeResult>{}) {
        pings.push_back(relayPingOf(result));
        if (pings.back().Reachable) ++reachable;
    }
    logf("[APP] QuickConnect proxy ping scan completed: total={} reachable={}", pings.size(), reachable);
    return pings;
}

}  // namespace tarnwick
