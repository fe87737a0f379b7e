/*
 * Declares the ping row sent to the quick connect panel and how its fields map to record keys;
 * relayPingOf builds one row from a probe result.
 */
#pragma once
// The relays as the quick connect panel lists them: every online relay measured, with its latency and load.

#include "connection/connection_api.h"
#include "connection/relay_choice.h"
#include "core/records/record_mapping.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

struct QuickConnectProxyPing {
    std::string ProxyID;
    std::string Name;
    std::string IPAddress;
    int Port = 0;
    // The port that was probed: the relay's ping port, or Port when it has none.
    int PingPort = 0;
    std::string CountryCode;
    std::int64_t ConnectedClients = 0;
    bool Reachable = false;
    // Median and best round trip in whole milliseconds; relayPingOf leaves both at 0 for an
    // unreachable relay.
    std::int64_t PingMs = 0;
    std::int64_t BestPingMs = 0;
    int SuccessfulTests = 0;
    int FailedTests = 0;
    // Text of the last failed attempt, which can be set on a reachable relay too.
    std::string Error;

    static constexpr std::string_view kRecordName = "QuickConnectProxyPing";
};
// Maps each field to its camelCase record key, with the optional fields marked Omit::WhenEmpty.
template <class Map>
void mapRecord(Map& m, QuickConnectProxyPing& r) {
    m.text("proxyId", r.ProxyID);
    m.text("name", r.Name);
    m.text("ipAddress", r.IPAddress);
    m.integer("port", r.Port);
    m.integer("pingPort", r.PingPort);
    m.text("countryCode", r.CountryCode, Omit::WhenEmpty);
    m.integer("connectedClients", r.ConnectedClients, Omit::WhenEmpty);
    m.flag("reachable", r.Reachable);
    m.integer("pingMs", r.PingMs, Omit::WhenEmpty);
    m.integer("bestPingMs", r.BestPingMs, Omit::WhenEmpty);
    m.integer("successfulTests", r.SuccessfulTests);
    m.integer("failedTests", r.FailedTests);
    m.text("error", r.Error, Omit::WhenEmpty);
}

QuickConnectProxyPing relayPingOf(const QuickConnectProbeResult& result);

// An empty list when no relay is online.
Result<std::vector<QuickConnectProxyPing>> measureRelayPings(ConnectionApi& api, const QuickConnectProbeConfig& config,
                                                             const RttProbe& probe);

}  // namespace tarnwick
