/*
 * Declares the records behind the relay list, the free-port search, port checks, port ranges, user
 * limits and traffic statistics, each with a mapRecord template that names its JSON keys. PortSpec
 * comes from the storage records and serves in several places: as the free-port answer, the
 * conflicts of a check, and the port list that CheckPorts posts. The range records nest three
 * deep: an info record holds the relay's allowed ranges and the user's overrides, each a list of
 * protocol and port-list pairs. The statistics records reuse TrafficStats for both the
 * single-relay answer and each relay in the user's summary.
 */
#pragma once
// Records of the relay catalogue, the port calls, the user's limits and the traffic statistics.

#include "core/records/record_mapping.h"
#include "core/storage/records.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One relay of the catalogue.
struct APIProxyInfo {
    std::string ProxyID;
    std::string Name;
    std::string IPAddress;
    int Port = 0;
    int PingPort = 0;
    std::string Status;
    std::string CountryCode;
    std::int64_t ConnectedClients = 0;
    // The SHA-256 of the relay's certificate, for relays whose certificate no trusted authority signed.
    std::string CertificateSHA256;

    static constexpr std::string_view kRecordName = "APIProxyInfo";
};
template <class Map>
void mapRecord(Map& m, APIProxyInfo& r) {
    m.text("proxyId", r.ProxyID);
    m.text("name", r.Name);
    m.text("ipAddress", r.IPAddress);
    m.integer("port", r.Port);
    // pingPort and connectedClients are the only numbers here marked Omit::WhenEmpty, and
    // connectedClients goes through number, not integer.
    m.integer("pingPort", r.PingPort, Omit::WhenEmpty);
    m.text("status", r.Status);
    m.text("countryCode", r.CountryCode, Omit::WhenEmpty);
    m.number("connectedClients", r.ConnectedClients, Omit::WhenEmpty);
    m.text("certificateSha256", r.CertificateSHA256, Omit::WhenEmpty);
}

struct APIFindAvailablePortsRequest {
    std::string ProxyID;
    std::vector<std::string> Protocols;
    int Count = 0;
    // ExcludePorts is an optional map from a text key to port lists, mapped through portLists.
    // std::nullopt and an empty map are distinct values.
    std::optional<std::map<std::string, std::vector<int>>> ExcludePorts;
    bool Random = false;

    static constexpr std::string_view kRecordName = "APIFindAvailablePortsRequest";
};
template <class Map>
void mapRecord(Map& m, APIFindAvailablePortsRequest& r) {
    m.text("proxyId", r.ProxyID);
    m.textList("protocols", r.Protocols);
    // count goes through number, where the other int fields in these records use integer.
    m.number("count", r.Count);
    m.portLists("excludePorts", r.ExcludePorts);
    m.flag("random", r.Random);
}

struct APIFindAvailablePortsResponse {
    std::vector<PortSpec> Ports;

    static constexpr std::string_view kRecordName = "APIFindAvailablePortsResponse";
};
template <class Map>
void mapRecord(Map& m, APIFindAvailablePortsResponse& r) {
    m.list("ports", r.Ports);
}

// The check answer: one availability flag and the clashing ports, with conflicts marked
// Omit::WhenEmpty.
struct APIPortCheckResult {
    bool Available = false;
    std::vector<PortSpec> Conflicts;

    static constexpr std::string_view kRecordName = "APIPortCheckResult";
};
template <class Map>
void mapRecord(Map& m, APIPortCheckResult& r) {
    m.flag("available", r.Available);
    m.list("conflicts", r.Conflicts, Omit::WhenEmpty);
}

struct APIPortRange {
    std::string Protocol;
    std::vector<std::int64_t> Ports;

    static constexpr std::string_view kRecordName = "APIPortRange";
};
template <class Map>
void mapRecord(Map& m, APIPortRange& r) {
    m.text("protocol", r.Protocol);
    // The port list is mapped through intSlice into std::int64_t values.
    m.intSlice("ports", r.Ports, Omit::WhenEmpty);
}

struct APIPortRangesProxy {
    std::vector<APIPortRange> AllowedPorts;

    static constexpr std::string_view kRecordName = "APIPortRangesProxy";
};
template <class Map>
void mapRecord(Map& m, APIPortRangesProxy& r) {
    m.list("allowedPorts", r.AllowedPorts, Omit::WhenEmpty);
}

struct APIPortRangeOverride {
    std::string ProxyID;
    std::vector<APIPortRange> AllowedPorts;

    static constexpr std::string_view kRecordName = "APIPortRangeOverride";
};
template <class Map>
void mapRecord(Map& m, APIPortRangeOverride& r) {
    // An override's proxyId is marked Omit::WhenEmpty, while its allowedPorts list is not.
    m.text("proxyId", r.ProxyID, Omit::WhenEmpty);
    m.list("allowedPorts", r.AllowedPorts);
}

// Proxy is optional, while UserOverrides is a plain list marked Omit::WhenEmpty.
struct APIPortRangesInfo {
    std::optional<APIPortRangesProxy> Proxy;
    std::vector<APIPortRangeOverride> UserOverrides;

    static constexpr std::string_view kRecordName = "APIPortRangesInfo";
};
template <class Map>
void mapRecord(Map& m, APIPortRangesInfo& r) {
    m.optionalRecord("proxy", r.Proxy);
    m.list("userOverrides", r.UserOverrides, Omit::WhenEmpty);
}

// The three counts are read as the service sends them; AvailablePorts is not worked out from the
// other two here.
struct APIUserLimits {
    std::int64_t MaxPorts = 0;
    std::int64_t UsedPorts = 0;
    std::int64_t AvailablePorts = 0;

    static constexpr std::string_view kRecordName = "APIUserLimits";
};
template <class Map>
void mapRecord(Map& m, APIUserLimits& r) {
    m.integer("maxPorts", r.MaxPorts);
    m.integer("usedPorts", r.UsedPorts);
    m.integer("availablePorts", r.AvailablePorts);
}

// Byte counts for all time and for the current session, each as sent, received and a total. The
// totals are read from the answer, not summed here.
struct TrafficStats {
    std::int64_t TotalBytesSent = 0;
    std::int64_t TotalBytesReceived = 0;
    std::int64_t TotalBytes = 0;
    std::int64_t CurrentSessionBytesSent = 0;
    std::int64_t CurrentSessionBytesReceived = 0;
    std::int64_t CurrentSessionBytes = 0;
    std::string LastStatsResetAt;

    static constexpr std::string_view kRecordName = "TrafficStats";
};
template <class Map>
void mapRecord(Map& m, TrafficStats& r) {
    m.integer("totalBytesSent", r.TotalBytesSent);
    m.integer("totalBytesReceived", r.TotalBytesReceived);
    m.integer("totalBytes", r.TotalBytes);
    m.integer("currentSessionBytesSent", r.CurrentSessionBytesSent);
    m.integer("currentSessionBytesReceived", r.CurrentSessionBytesReceived);
    m.integer("currentSessionBytes", r.CurrentSessionBytes);
    m.text("lastStatsResetAt", r.LastStatsResetAt, Omit::WhenEmpty);
}

struct ProxyStatsResponse {
    std::string ProxyID;
    std::string Name;
    std::string Status;
    bool IsOnline = false;
    TrafficStats Stats;

    static constexpr std::string_view kRecordName = "ProxyStatsResponse";
};
template <class Map>
void mapRecord(Map& m, ProxyStatsResponse& r) {
    m.text("proxyId", r.ProxyID);
    m.text("name", r.Name);
    m.text("status", r.Status);
    m.flag("isOnline", r.IsOnline);
    // ProxyStatsResponse maps its TrafficStats under "stats", while ProxyStatsInfo below maps the
    // same type under "trafficStats".
    m.record("stats", r.Stats);
}

struct UserTrafficStats {
    std::int64_t TotalBytesUsed = 0;
    std::int64_t MonthlyBytesUsed = 0;
    std::string LastMonthlyResetAt;

    static constexpr std::string_view kRecordName = "UserTrafficStats";
};
template <class Map>
void mapRecord(Map& m, UserTrafficStats& r) {
    m.integer("totalBytesUsed", r.TotalBytesUsed);
    m.integer("monthlyBytesUsed", r.MonthlyBytesUsed);
    m.text("lastMonthlyResetAt", r.LastMonthlyResetAt, Omit::WhenEmpty);
}

struct ProxyStatsInfo {
    std::string ProxyID;
    std::string Name;
    std::string Status;
    bool IsOnline = false;
    TrafficStats TrafficStatistics;

    static constexpr std::string_view kRecordName = "ProxyStatsInfo";
};
template <class Map>
void mapRecord(Map& m, ProxyStatsInfo& r) {
    m.text("proxyId", r.ProxyID);
    m.text("name", r.Name);
    m.text("status", r.Status);
    m.flag("isOnline", r.IsOnline);
    m.record("trafficStats", r.TrafficStatistics);
}

// Proxies is a list of ProxyStatsInfo marked Omit::WhenEmpty, beside the user's own
// UserTrafficStats.
struct UserStatsResponse {
    std::int64_t UserID = 0;
    std::string Email;
    UserTrafficStats Stats;
    std::vector<ProxyStatsInfo> Proxies;

    static constexpr std::string_view kRecordName = "UserStatsResponse";
};
template <class Map>
void mapRecord(Map& m, UserStatsResponse& r) {
    m.integer("userId", r.UserID);
    m.text("email", r.Email);
    m.record("stats", r.Stats);
    m.list("proxies", r.Proxies, Omit::WhenEmpty);
}

}  // namespace tarnwick
