#pragma once
// The session quick connect leaves behind: the relay, the token and its public ports, kept locally for the tray,
// the latency reports, the port probes and re-establishment, with the service's session id once it lists one.

#include "api/api_records.h"
#include "api/relay_records.h"
#include "api/session_records.h"
#include "connection/connection_api.h"
#include "connection/quickconnect_targets.h"
#include "core/storage/state.h"

#include <cstdint>
#include <vector>

namespace tarnwick {

// The session id is that of the first active session on the relay with one of the (protocol, port) pairs.
SessionData quickConnectSession(const Token& token, const APIProxyInfo& relay, const std::vector<PortSpec>& ports,
                                const std::vector<APISession>& active, std::int64_t connectedAt);

// Saves the session of `subject`'s game unless the token has no id or there are no ports, or the active sessions
// cannot be read.
void persistQuickConnectSession(ConnectionApi& api, StateManager& state, const Token& token, const APIProxyInfo& relay,
                                const std::vector<PortSpec>& ports, const QuickConnectSubject& subject);

}  // namespace tarnwick
