/*
 * Builds the locally saved record of a quick connect and stores it. quickConnectSession copies the
 * token and relay fields and looks up the service's session id among the active sessions.
 * persistQuickConnectSession reads that list from the service first, then stamps the current time
 * and the game onto the record. It saves the record even when no session id was found.
 */
#include "connection/quickconnect_session.h"

#include "core/log.h"
#include "core/text.h"

#include <algorithm>
#include <ctime>

namespace tarnwick {

SessionData quickConnectSession(const Token& token, const APIProxyInfo& relay, const std::vector<PortSpec>& ports,
                                const std::vector<APISession>& active, std::int64_t connectedAt) {
    SessionData session;
    session.TokenID = token.ID;
    session.Token = token.TokenValue;
    session.ProxyID = relay.ProxyID;
    session.ProxyName = relay.Name;
    session.ProxyCountry = relay.CountryCode;
    session.ProxyIP = relay.IPAddress;
    session.ProxyPort = relay.Port;
    session.ConnectedAt = connectedAt;
    session.ExpiresAt = token.ExpiresAt;
    session.Ports = ports;
    // Status must equal "active" exactly, while protocols are compared case-insensitively.
    // Example: ports TCP 30001 and UDP 30002 on relay "r1". An active "r1" session on UDP 30002
    // matches even though none exists for TCP. Only the first match counts, and SessionID stays
    // empty when nothing matches.
    for (const auto& listed : active) {
        bool match = listed.Status == "active" && listed.ProxyID == relay.ProxyID &&
                     std::any_of(ports.begin(), ports.end(), [&](const PortSpec& p) {
                         return p.Port == listed.Port && text::equalsIgnoreCase(p.Protocol, listed.Protocol);
                     });
        if (match) {
            session.SessionID = listed.SessionID;
            break;
        }
    }
    return session;
}

void persistQuickConnectSession(ConnectionApi& api, StateManager& state, const Token& token, const APIProxyInfo& relay,
                                const std::vector<PortSpec>& ports, const QuickConnectSubject& subject) {
    // Returns before any service call when there is no token id or no port.
    if (token.ID == 0 || ports.empty()) return;
    auto sessions = api.activeSessions();
    // A failed read skips saving entirely. A successful read with no match still saves.
    if (!sessions) {
        logf("[APP] QuickConnect: failed to load active sessions for persistence: {}", sessions.errorText());
        return;
    }
    // The connection time is the current std::time value, taken after the session list has
    // arrived.
    auto session = quickConnectSession(token, relay, ports, sessions->Sessions, static_cast<std::int64_t>(std::time(nullptr)));
    session.GameID = subject.gameID;
    session.GameName = subject.gameName;
    if (session.SessionID.empty()) {
        logf("[APP] QuickConnect: active session not found yet for token #{}, saving session without sessionId", token.ID);
    } else {
        logf("[APP] QuickConnect: persisting session {} for token #{}", session.SessionID, token.ID);
    }
    // Saving happens whether or not a session id was found, so the stored record may lack one
    // until a later save.
    state.SaveSession(session);
}

}  // namespace tarnwick
