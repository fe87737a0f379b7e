/*
 * Declares the probe records and the two calls that start a probe job and read it back. A
 * PortProbeJob holds the job's identity, its session, relay, port and protocol, its status and
 * overall status, and a list of PortProbeResult entries. Each entry carries one node's region,
 * outcome, stage, error, resolved address and timings. Each mapRecord names the JSON keys of its
 * struct, and both calls return the job decoded through these mappings.
 */
#pragma once
// Port probes: the service's probe nodes connect to a public port of a session from outside and report, per node,
// whether the game answered. The client starts a job and reads its state.

#include "api/auth_service.h"
#include "core/records/record_mapping.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct PortProbeResult {
    std::string NodeID;
    std::string Region;
    std::string Status;
    std::string Stage;
    std::string ErrorCode;
    std::string Error;
    std::string ResolvedIP;
    // The three timings are optional integers read through optionalNumber, unlike the text fields,
    // which stay empty strings when omitted.
    std::optional<std::int64_t> ConnectMS;
    std::optional<std::int64_t> GamePingMS;
    std::optional<std::int64_t> ResponseMS;
    // service is kept as raw Json, so its content is not checked here.
    std::optional<Json> Service;

    static constexpr std::string_view kRecordName = "PortProbeResult";
};
template <class Map>
void mapRecord(Map& m, PortProbeResult& r) {
    m.text("nodeId", r.NodeID);
    m.text("region", r.Region);
    m.text("status", r.Status);
    m.text("stage", r.Stage, Omit::WhenEmpty);
    m.text("errorCode", r.ErrorCode, Omit::WhenEmpty);
    m.text("error", r.Error, Omit::WhenEmpty);
    m.text("resolvedIp", r.ResolvedIP, Omit::WhenEmpty);
    m.optionalNumber("connectMs", r.ConnectMS);
    m.optionalNumber("gamePingMs", r.GamePingMS);
    m.optionalNumber("responseMs", r.ResponseMS);
    m.raw("service", r.Service);
}

struct PortProbeJob {
    std::string ProbeID;
    std::string SessionID;
    std::string ProxyID;
    int Port = 0;
    std::string Protocol;
    std::string ProbeType;
    std::string Status;
    std::string OverallStatus;
    std::vector<PortProbeResult> Results;

    static constexpr std::string_view kRecordName = "PortProbeJob";
};
template <class Map>
void mapRecord(Map& m, PortProbeJob& r) {
    m.text("probeId", r.ProbeID);
    m.text("sessionId", r.SessionID);
    m.text("proxyId", r.ProxyID);
    // port maps into an int, not the std::int64_t used for most integers in these records.
    m.integer("port", r.Port);
    m.text("protocol", r.Protocol);
    m.text("probeType", r.ProbeType);
    m.text("status", r.Status);
    m.text("overallStatus", r.OverallStatus, Omit::WhenEmpty);
    // results is mapped with list, so each element goes through PortProbeResult's mapRecord.
    m.list("results", r.Results);
}

// POST `startPath` {"sessionId", "probeType"}.
Result<PortProbeJob> startPortProbe(AuthService& api, const std::string& accessToken, const std::string& startPath,
                                    const std::string& sessionID, const std::string& probeType);
// Sends GET /api/v1/port-probes/<segment>, where the segment comes from idPathSegment. An empty
// probeID fails before any request.
Result<PortProbeJob> getPortProbe(AuthService& api, const std::string& accessToken, const std::string& probeID);

}  // namespace tarnwick
