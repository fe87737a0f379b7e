/*
 * Fills in a stored session's service id by matching it against the service's list of active
 * sessions, and saves the session when a match is found.
 */
#include "connection/stored_session.h"

#include "core/log.h"

#include <algorithm>

namespace tarnwick {

Result<SessionData> resolveStoredSessionID(ConnectionApi& api, StateManager& state, SessionData session) {
    if (session.ProxyID.empty() || session.Ports.empty()) return session;
    auto sessions = api.activeSessions();
    if (!sessions) return sessions.error();
    for (const auto& listed : sessions->Sessions) {
        // The first active session on the same relay whose port equals any stored port wins; later
        // matches are ignored.
        if (listed.Status != "active" || listed.ProxyID != session.ProxyID) continue;
        bool samePort = std::any_of(session.Ports.begin(), session.Ports.end(),
                                    [&](const PortSpec& p) { return p.Port == listed.Port; });
        if (!samePort) continue;
        session.SessionID = listed.SessionID;
        state.SaveSession(session);
        logf("[APP] resolved session id {} for stored token #{}", session.SessionID, session.TokenID);
        return session;
    }
    return session;
}

}  // namespace tarnwick
