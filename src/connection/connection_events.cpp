#include "connection/connection_events.h"

namespace tarnwick {

void emitConnectionStatus(EventSink& events, const ConnectionStatus& status) {
    Json payload{{"connected", status.Connected},
                 {"host", status.Host},
                 {"port", status.Port},
                 {"error", status.Error},
                 {"reconnecting", status.Reconnecting},
                 {"retryInSeconds", status.RetryInSeconds}};
    events.emitEvent("connection:status", payload);
}

}  // namespace tarnwick
