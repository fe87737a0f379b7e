#pragma once
// The connection's events to the interface.

#include "core/events.h"
#include "tunnel/connection_status.h"

namespace tarnwick {

// "connection:status" carries all six keys, an absent error as the empty text.
void emitConnectionStatus(EventSink& events, const ConnectionStatus& status);

}  // namespace tarnwick
