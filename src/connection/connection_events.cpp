/*
 * Encodes a connection status as its "connection:status" record and emits it to the sink.
 */
#include "connection/connection_events.h"

namespace tarnwick {

void emitConnectionStatus(EventSink& events, const ConnectionStatus& status) {
    events.emitEvent("connection:status", encodeRecord(ConnectionStatusEvent{status}));
}

}  // namespace tarnwick
