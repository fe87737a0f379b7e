/*
 * Session records, their statistics and ping reports, each paired with a mapRecord template that
 * ties every field to its key in the service's JSON. Every mapRecord lists its fields in one order
 * and calls the mapper it is given (text, integer, flag, list, record, optionalRecord,
 * optionalNumber, raw), so one mapping serves whatever Map the record code passes in. Records
 * nest: a sessions response holds a list of APISession, each with an optional APISessionProxy, and
 * a stats response holds per-port rows and one total. Key styles differ by record (camelCase for
 * sessions, snake_case for pagination, stats and the ping request), so a new field needs both a
 * member and a mapRecord line with the service's exact key.
 */
#pragma once
// Records of the tunnel sessions the service sees, their statistics and the ping reports sent about them.

#include "core/records/record_mapping.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The relay a session ran through, nested under the session's "proxy" key.
struct APISessionProxy {
    std::string ProxyID;
    std::string Name;
    std::string IPAddress;
    int Port = 0;
    std::string CountryCode;
    std::string CountryName;
    std::string CityName;

    static constexpr std::string_view kRecordName = "APISessionProxy";
};
// Only the location fields carry Omit::WhenEmpty; id, name, address and port are mapped without
// it.
template <class Map>
void mapRecord(Map& m, APISessionProxy& r) {
    m.text("proxyId", r.ProxyID);
    m.text("name", r.Name);
    m.text("ipAddress", r.IPAddress);
    m.integer("port", r.Port);
    m.text("countryCode", r.CountryCode, Omit::WhenEmpty);
    m.text("countryName", r.CountryName, Omit::WhenEmpty);
    m.text("cityName", r.CityName, Omit::WhenEmpty);
}

// One public port of a tunnel session, as the service records it.
struct APISession {
    // ID ("id") and SessionID ("sessionId") are separate keys, one integer and one text; neither
    // is derived from the other.
    std::int64_t ID = 0;
    std::string SessionID;
    std::int64_t UserID = 0;
    std::string ProxyID;
    int Port = 0;
    std::string Protocol;
    std::string ClientAddress;
    std::string ConnectedAt;
    std::string DisconnectedAt;
    std::int64_t BytesSent = 0;
    std::int64_t BytesReceived = 0;
    // Read from its own "totalBytes" key; nothing here adds BytesSent and BytesReceived.
    std::int64_t TotalBytes = 0;
    std::string Status;  // "active" while the tunnel is up
    std::string LastActivityAt;
    std::int64_t Duration = 0;
    // Mapped with optionalRecord, so a session whose JSON has no "proxy" leaves this unset and
    // readers must check it.
    std::optional<APISessionProxy> Proxy;
    std::string CreatedAt;
    std::string UpdatedAt;
    std::string ClientVersion;
    std::string ClientType;
    std::string ClientPurpose;
    std::string ClientName;
    std::string ClientOS;
    std::string ClientOSVersion;
    std::string ClientArch;

    static constexpr std::string_view kRecordName = "APISession";
};
template <class Map>
void mapRecord(Map& m, APISession& r) {
    m.integer("id", r.ID);
    m.text("sessionId", r.SessionID);
    m.integer("userId", r.UserID);
    m.text("proxyId", r.ProxyID);
    m.integer("port", r.Port);
    m.text("protocol", r.Protocol);
    m.text("clientAddress", r.ClientAddress);
    m.text("connectedAt", r.ConnectedAt);
    // Unlike connectedAt, this key carries Omit::WhenEmpty, as do the client fields below.
    m.text("disconnectedAt", r.DisconnectedAt, Omit::WhenEmpty);
    m.integer("bytesSent", r.BytesSent);
    m.integer("bytesReceived", r.BytesReceived);
    m.integer("totalBytes", r.TotalBytes);
    m.text("status", r.Status);
    m.text("lastActivityAt", r.LastActivityAt);
    m.integer("duration", r.Duration);
    m.optionalRecord("proxy", r.Proxy);
    m.text("createdAt", r.CreatedAt);
    m.text("updatedAt", r.UpdatedAt);
    m.text("clientVersion", r.ClientVersion, Omit::WhenEmpty);
    m.text("clientType", r.ClientType, Omit::WhenEmpty);
    m.text("clientPurpose", r.ClientPurpose, Omit::WhenEmpty);
    m.text("clientName", r.ClientName, Omit::WhenEmpty);
    m.text("clientOS", r.ClientOS, Omit::WhenEmpty);
    m.text("clientOSVersion", r.ClientOSVersion, Omit::WhenEmpty);
    m.text("clientArch", r.ClientArch, Omit::WhenEmpty);
}

// Paging data of a session listing; its flag key is "has_more", while the other three keys are
// single words.
struct APIPagination {
    std::int64_t Total = 0;
    std::int64_t Limit = 0;
    std::int64_t Offset = 0;
    bool HasMore = false;

    static constexpr std::string_view kRecordName = "APIPagination";
};
template <class Map>
void mapRecord(Map& m, APIPagination& r) {
    m.integer("total", r.Total);
    m.integer("limit", r.Limit);
    m.integer("offset", r.Offset);
    m.flag("has_more", r.HasMore);
}

struct APISessionsResponse {
    std::vector<APISession> Sessions;
    // Optional: a listing without "pagination" leaves it unset. Count, by contrast, is a plain
    // integer mapped with Omit::WhenEmpty.
    std::optional<APIPagination> Pagination;
    std::int64_t Count = 0;

    static constexpr std::string_view kRecordName = "APISessionsResponse";
};
template <class Map>
void mapRecord(Map& m, APISessionsResponse& r) {
    m.list("sessions", r.Sessions);
    m.optionalRecord("pagination", r.Pagination);
    m.integer("count", r.Count, Omit::WhenEmpty);
}

// One row per port and protocol in the statistics; every key here is snake_case.
struct APISessionPortStats {
    int Port = 0;
    std::string Protocol;
    std::int64_t SessionCount = 0;
    std::int64_t TotalBytesSent = 0;
    std::int64_t TotalBytesReceived = 0;
    std::int64_t TotalBytes = 0;

    static constexpr std::string_view kRecordName = "APISessionPortStats";
};
template <class Map>
void mapRecord(Map& m, APISessionPortStats& r) {
    m.integer("port", r.Port);
    m.text("protocol", r.Protocol);
    m.integer("session_count", r.SessionCount);
    m.integer("total_bytes_sent", r.TotalBytesSent);
    m.integer("total_bytes_received", r.TotalBytesReceived);
    m.integer("total_bytes", r.TotalBytes);
}

struct APISessionTotalStats {
    std::int64_t TotalSessions = 0;
    std::int64_t TotalBytesSent = 0;
    std::int64_t TotalBytesReceived = 0;
    std::int64_t TotalBytes = 0;

    static constexpr std::string_view kRecordName = "APISessionTotalStats";
};
template <class Map>
void mapRecord(Map& m, APISessionTotalStats& r) {
    m.integer("total_sessions", r.TotalSessions);
    m.integer("total_bytes_sent", r.TotalBytesSent);
    m.integer("total_bytes_received", r.TotalBytesReceived);
    m.integer("total_bytes", r.TotalBytes);
}

struct APISessionStatsResponse {
    std::vector<APISessionPortStats> ByPort;
    // A plain record, not optional, mapped with record rather than optionalRecord.
    APISessionTotalStats Total;

    static constexpr std::string_view kRecordName = "APISessionStatsResponse";
};
template <class Map>
void mapRecord(Map& m, APISessionStatsResponse& r) {
    m.list("byPort", r.ByPort);
    m.record("total", r.Total);
}

struct CreateSessionPingRequest {
    std::string SessionID;
    // Mapped with optionalNumber, so an unset PingMs is handled apart from a zero; Reachable is
    // always mapped beside it.
    std::optional<std::int64_t> PingMs;  // absent when the relay could not be reached
    bool Reachable = false;
    std::string Error;
    std::string MeasuredAt;
    std::string Source;

    static constexpr std::string_view kRecordName = "CreateSessionPingRequest";
};
template <class Map>
void mapRecord(Map& m, CreateSessionPingRequest& r) {
    m.text("session_id", r.SessionID);
    m.optionalNumber("ping_ms", r.PingMs);
    m.flag("reachable", r.Reachable);
    m.text("error", r.Error, Omit::WhenEmpty);
    m.text("measured_at", r.MeasuredAt, Omit::WhenEmpty);
    m.text("source", r.Source, Omit::WhenEmpty);
}

struct CreateSessionPingResponse {
    bool Success = false;
    // Mapped with raw, so the response's "data" stays as Json and is not turned into a typed
    // record.
    std::optional<Json> Data;

    static constexpr std::string_view kRecordName = "CreateSessionPingResponse";
};
template <class Map>
void mapRecord(Map& m, CreateSessionPingResponse& r) {
    m.flag("success", r.Success);
    m.raw("data", r.Data);
}

}  // namespace tarnwick
