/*
 * Checks before a connect whether the token's relay and ports are already held by an active
 * session from another device. It looks the token up in the account's token list, then scans
 * active sessions on the same relay and on one of the token's ports. Sessions that
 * isSameClientSession attributes to this client are skipped. A failure to load any of this data
 * ends the check with success after a log line, so only a found foreign session blocks the
 * connect.
 */
#include "connection/session_precheck.h"

#include "connection/session_match.h"
#include "core/log.h"

#include <algorithm>

namespace tarnwick {

Status ensureSessionNotActiveOnAnotherDevice(ConnectionApi& api, const std::string& token,
                                             const std::map<std::string, std::string>& clientInfo,
                                             const Localize& localize) {
    // Without a signed-in account there is nothing to look up, so the connect is allowed.
    if (!api.signedIn()) return {};
    auto tokens = api.tokens();
    if (!tokens) {
        logf("[APP] active session pre-check skipped: failed to load tokens: {}", tokens.errorText());
        return {};
    }
    auto record = std::find_if(tokens->begin(), tokens->end(), [&](const Token& t) { return t.TokenValue == token; });
    if (record == tokens->end()) {
        logf("[APP] active session pre-check skipped: token not found in token list");
        return {};
    }
    auto sessions = api.activeSessions();
    if (!sessions) {
        logf("[APP] active session pre-check skipped: failed to load active sessions: {}", sessions.errorText());
        return {};
    }
    for (const auto& session : sessions->Sessions) {
        bool samePort = std::any_of(record->Ports.begin(), record->Ports.end(),
                                    [&](const PortSpec& p) { return p.Port == session.Port; });
        // A session counts only when it is active, on the token's relay and on a port the token
        // holds.
        if (session.Status != "active" || session.ProxyID != record->ProxyID || !samePort) continue;
        if (isSameClientSession(clientInfo, session)) {
            logf("[APP] active session pre-check: matched local client session {}, allowing reconnect", session.SessionID);
            continue;
        }
        logf("[APP] active session pre-check blocked connect for token {} by session {}", record->ID, session.SessionID);
        // The SESSION_ALREADY_ACTIVE prefix leads the localized message, and the first foreign
        // session ends the scan.
        return errorf("SESSION_ALREADY_ACTIVE: {}", localize("connect.session_already_active", {}));
    }
    return {};
}

}  // namespace tarnwick
