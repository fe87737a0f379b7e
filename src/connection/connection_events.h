/*
 * Declares the payload records for the connection events. For each record, a mapRecord template
 * names its JSON keys in order, and the same template drives both encodeRecord and decodeRecord
 * through the Map visitor it receives. kRecordName gives each record's name. emitConnectionStatus
 * is the only event here with its own helper; other code builds the rest of these records itself
 * and emits them under the event names given in their comments.
 */
#pragma once
// The connection's events to the interface and their payloads.

#include "core/events.h"
#include "core/records/record_mapping.h"
#include "tunnel/connection_status.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// "connection:status" carries all six keys, an absent error as the empty text.
struct ConnectionStatusEvent {
    // The whole status is held here, but the mapping below writes only six of its fields.
    ConnectionStatus Status;

    static constexpr std::string_view kRecordName = "ConnectionStatusEvent";
};
template <class Map>
void mapRecord(Map& m, ConnectionStatusEvent& r) {
    m.flag("connected", r.Status.Connected);
    m.text("host", r.Status.Host);
    m.integer("port", r.Status.Port);
    m.text("error", r.Status.Error);
    m.flag("reconnecting", r.Status.Reconnecting);
    m.integer("retryInSeconds", r.Status.RetryInSeconds);
}

void emitConnectionStatus(EventSink& events, const ConnectionStatus& status);

// "quickconnect:disconnected"
struct QuickConnectDisconnected {
    // disconnect sends true, together with the number of forwards that existed before they were
    // cleared.
    bool Success = true;
    std::int64_t ForwardingCount = 0;

    static constexpr std::string_view kRecordName = "QuickConnectDisconnected";
};
template <class Map>
void mapRecord(Map& m, QuickConnectDisconnected& r) {
    m.flag("success", r.Success);
    m.integer("forwardingCount", r.ForwardingCount);
}

// "reconnect:started": the seconds the series may take.
struct ReconnectStarted {
    // How long, in seconds, the whole re-establishment series is allowed to run.
    int Timeout = 0;

    static constexpr std::string_view kRecordName = "ReconnectStarted";
};
template <class Map>
void mapRecord(Map& m, ReconnectStarted& r) {
    m.integer("timeout", r.Timeout);
}

// "reconnect:tick"
struct ReconnectTick {
    int Remaining = 0;
    int Total = 0;

    static constexpr std::string_view kRecordName = "ReconnectTick";
};
template <class Map>
void mapRecord(Map& m, ReconnectTick& r) {
    m.integer("remaining", r.Remaining);
    m.integer("total", r.Total);
}

// "reconnect:error"
struct ReconnectError {
    std::string Error;
    // Attempt and MaxAttempts together give the position of this failure in the series.
    int Attempt = 0;
    int MaxAttempts = 0;

    static constexpr std::string_view kRecordName = "ReconnectError";
};
template <class Map>
void mapRecord(Map& m, ReconnectError& r) {
    m.text("error", r.Error);
    m.integer("attempt", r.Attempt);
    m.integer("maxAttempts", r.MaxAttempts);
}

}  // namespace tarnwick
