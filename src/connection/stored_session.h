#pragma once
// The session kept locally for the tunnel that runs, and its id at the service, which may be known only once the
// relay has registered the tunnel.

#include "connection/connection_api.h"
#include "core/storage/state.h"

namespace tarnwick {

// Looks the stored session up among the active ones (same relay, one of its ports) and saves the id found. The
// session comes back unchanged without a relay or ports, or when none matches; a failed query is an error.
Result<SessionData> resolveStoredSessionID(ConnectionApi& api, StateManager& state, SessionData session);

}  // namespace tarnwick
