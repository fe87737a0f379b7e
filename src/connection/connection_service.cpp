/*
 * ConnectionService connects the tunnel and reacts when it ends, working through the parts it
 * holds in parts_. connect stops any re-establishment series and re-allows it, sets the client
 * info, then runs the active-session check and the proxy connect; only after both succeed does it
 * update the state, status event, tray and latency probe. disconnect tears down in the opposite
 * direction and clears the session and the ports. tunnelEnded handles the proxy's end reports,
 * which connect and disconnect do not, and may start a re-establishment series.
 */
#include "connection/connection_service.h"

#include "connection/client_info.h"
#include "connection/connection_events.h"
#include "connection/session_precheck.h"
#include "core/log.h"

namespace tarnwick {

std::map<std::string, std::string> ConnectionService::clientInfo() const {
    return describeClient(parts_.system, parts_.ports.GetPorts(), parts_.games.selection());
}

Status ConnectionService::connect(const std::string& host, int port, const std::string& token,
                                  const std::string& purpose) {
    logf("[APP] ConnectToProxy called: host={}, port={}, token_len={}", host, port, token.size());
    // Any series already running is stopped before a new connect, and allow(true) lets a later
    // tunnel end start a new one.
    parts_.reestablishment.stop();
    parts_.reestablishment.allow(true);
    auto info = clientInfo();
    // A non-empty purpose from the caller replaces the computed "client_purpose".
    if (!purpose.empty()) info["client_purpose"] = purpose;
    parts_.proxy.SetClientInfo(info);
    logf("[APP] Set client info: purpose={} version={}", info["client_purpose"], info["client_version"]);
    // If another device holds an active session, connect returns here and leaves the state, tray
    // and latency probe untouched.
    if (auto allowed = ensureSessionNotActiveOnAnotherDevice(parts_.api, token, info, parts_.localize); !allowed) {
        logf("[APP] ConnectToProxy blocked by active session check: {}", allowed.errorText());
        return allowed;
    }
    if (auto connected = parts_.proxy.Connect(host, port, token); !connected) {
        logf("[APP] ConnectToProxy failed: {}", connected.errorText());
        return connected;
    }
    logf("[APP] ConnectToProxy successful");
    parts_.state.SetConnected(true);
    emitConnectionStatus(parts_.events, parts_.proxy.GetStatus());
    parts_.tray.SetConnectionState(true, host + ":" + std::to_string(port));
    parts_.latency.start(host, port);
    return {};
}

Status ConnectionService::disconnect() {
    // Re-establishment is disallowed and stopped before the tunnel is torn down.
    parts_.reestablishment.allow(false);
    parts_.reestablishment.stop();
    parts_.autoForward.clearAutoForwardTracking();
    parts_.latency.stop();
    // The forward count is taken before ClearPorts, so the event below reports what was open.
    std::size_t forwards = parts_.ports.GetPorts().size();
    parts_.proxy.Disconnect();
    parts_.state.SetConnected(false);
    parts_.state.ClearSession();
    parts_.ports.ClearPorts();
    emitConnectionStatus(parts_.events, parts_.proxy.GetStatus());
    parts_.tray.SetConnectionState(false, "");
    if (parts_.events.attached()) {
        parts_.events.emitEvent("quickconnect:disconnected", encodeRecord(QuickConnectDisconnected{true, static_cast<std::int64_t>(forwards)}));
        logf("[APP] DisconnectFromProxy: Sent quickconnect:disconnected event to frontend");
    }
    return {};
}

// Reports that still say connected are ignored. A reconnect is attempted only for a non-empty
// error that is not permanent, and only if reestablishment.start() succeeds; the emitted status
// then shows reconnecting with a retry in 1 second. An empty error message emits the status
// unchanged.
void ConnectionService::tunnelEnded(const ConnectionStatus& reported, const Error& error) {
    if (reported.Connected) return;
    ConnectionStatus status = reported;
    logf("[APP] Tunnel to {}:{} ended: {}", status.Host, status.Port, error.message);
    parts_.state.SetConnected(false);
    parts_.latency.stop();
    parts_.tray.SetConnectionState(false, "");
    if (!error.message.empty() && !isPermanentTunnelError(error.message) && parts_.reestablishment.start()) {
        status.Reconnecting = true;
        status.RetryInSeconds = 1;
    }
    emitConnectionStatus(parts_.events, status);
}

}  // namespace tarnwick
