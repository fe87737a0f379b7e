// Opening, watching and closing the tunnel: the pre-connect session check, "connection:status", re-establishment
// of a tunnel that dropped by itself, and the relay latency shown in the tray and reported to the service.

#include "api/session_api.h"
#include "app/app.h"
#include "core/log.h"
#include "core/text.h"
#include "connection/session_match.h"

#include <ctime>

namespace tarnwick {

namespace {

// Errors after which trying the same relay and token again cannot help.
bool isPermanentTunnelError(std::string_view text) {
    for (std::string_view marker : {"TOKEN_EXPIRED", "INVALID_TOKEN", "no proxy connection state",
                                    "PORT_CONFIG_REFUSED", "PORT_NOT_ALLOWED", "INVALID_PORT_CONFIG"}) {
        if (text.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

int wholeSeconds(std::chrono::milliseconds duration) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

// RFC 3339 with the local offset, as the ping reports carry their time.
std::string localTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string text = buffer;
    if (text.size() > 5) text.insert(text.size() - 2, ":");
    return text;
}

}  // namespace

void App::emitConnectionStatusEvent(const ConnectionStatus& status) {
    Json payload{{"connected", status.Connected},
                 {"host", status.Host},
                 {"port", status.Port},
                 {"error", status.Error},
                 {"reconnecting", status.Reconnecting},
                 {"retryInSeconds", status.RetryInSeconds}};
    emit("connection:status", payload);
}

ConnectionStatus App::GetConnectionStatus() const { return proxy_->GetStatus(); }

Status App::ConnectToProxy(const std::string& host, int port, const std::string& token) {
    return connectToProxyWithClientPurpose(host, port, token, "");
}

Status App::connectToProxyWithClientPurpose(const std::string& host, int port, const std::string& token,
                                            const std::string& purpose) {
    logf("[APP] ConnectToProxy called: host={}, port={}, token_len={}", host, port, token.size());
    stopProxyReconnect();
    proxyReconnectAllowed_ = true;
    auto info = GetClientInfo();
    if (!purpose.empty()) info["client_purpose"] = purpose;
    proxy_->SetClientInfo(info);
    logf("[APP] Set client info: purpose={} version={}", info["client_purpose"], info["client_version"]);
    if (auto allowed = ensureSessionNotActiveOnAnotherDevice(token, info); !allowed) {
        logf("[APP] ConnectToProxy blocked by active session check: {}", allowed.errorText());
        return allowed;
    }
    if (auto connected = proxy_->Connect(host, port, token); !connected) {
        logf("[APP] ConnectToProxy failed: {}", connected.errorText());
        return connected;
    }
    logf("[APP] ConnectToProxy successful");
    state_->SetConnected(true);
    emitConnectionStatusEvent(proxy_->GetStatus());
    trayConnectionState(true, host + ":" + std::to_string(port));
    startConnectedProxyPingMonitor(host, port);
    return {};
}

Status App::ensureSessionNotActiveOnAnotherDevice(const std::string& token,
                                                  const std::map<std::string, std::string>& clientInfo) {
    std::string access = state_->GetAccessToken();
    if (access.empty()) return {};
    auto tokens = auth_->GetTokens(access);
    if (!tokens) {
        logf("[APP] active session pre-check skipped: failed to load tokens: {}", tokens.errorText());
        return {};
    }
    auto record = std::find_if(tokens->begin(), tokens->end(), [&](const Token& t) { return t.TokenValue == token; });
    if (record == tokens->end()) {
        logf("[APP] active session pre-check skipped: token not found in token list");
        return {};
    }
    auto sessions = tarnwick::GetActiveSessions(*auth_, access);
    if (!sessions) {
        logf("[APP] active session pre-check skipped: failed to load active sessions: {}", sessions.errorText());
        return {};
    }
    for (const auto& session : sessions->Sessions) {
        bool samePort = std::any_of(record->Ports.begin(), record->Ports.end(),
                                    [&](const PortSpec& p) { return p.Port == session.Port; });
        if (session.Status != "active" || session.ProxyID != record->ProxyID || !samePort) continue;
        if (isSameClientSession(clientInfo, session)) {
            logf("[APP] active session pre-check: matched local client session {}, allowing reconnect", session.SessionID);
            continue;
        }
        logf("[APP] active session pre-check blocked connect for token {} by session {}", record->ID, session.SessionID);
        return errorf("SESSION_ALREADY_ACTIVE: {}", localize("connect.session_already_active"));
    }
    return {};
}

Status App::DisconnectFromProxy() {
    proxyReconnectAllowed_ = false;
    stopProxyReconnect();
    autoForward_.clearAutoForwardTracking();
    stopConnectedProxyPingMonitor();
    std::size_t forwards = ports_.GetPorts().size();
    proxy_->Disconnect();
    state_->SetConnected(false);
    state_->ClearSession();
    ports_.ClearPorts();
    emitConnectionStatusEvent(proxy_->GetStatus());
    trayConnectionState(false, "");
    if (ctx_.load()) {
        emit("quickconnect:disconnected", Json{{"success", true}, {"forwardingCount", forwards}});
        logf("[APP] DisconnectFromProxy: Sent quickconnect:disconnected event to frontend");
    }
    return {};
}

void App::handleProxyConnectionStatus(const ConnectionStatus& reported, const Error& error) {
    if (reported.Connected) return;
    ConnectionStatus status = reported;
    logf("[APP] Tunnel to {}:{} ended: {}", status.Host, status.Port, error.message);
    state_->SetConnected(false);
    stopConnectedProxyPingMonitor();
    trayConnectionState(false, "");
    if (!error.message.empty() && !isPermanentTunnelError(error.message) && startProxyReconnect()) {
        status.Reconnecting = true;
        status.RetryInSeconds = 1;
    }
    emitConnectionStatusEvent(status);
}

bool App::startProxyReconnect() {
    if (!proxyReconnectAllowed_) return false;
    proxyReconnect_.startIfIdle([this](std::stop_token stop) { proxyReconnectLoop(stop); });
    return true;
}

void App::stopProxyReconnect() { proxyReconnect_.stop(); }

void App::proxyReconnectLoop(std::stop_token stop) {
    const auto& timing = env_.connectionTiming;
    auto delay = timing.reestablishFirstDelay;
    while (true) {
        ConnectionStatus waiting = proxy_->GetStatus();
        waiting.Reconnecting = true;
        waiting.RetryInSeconds = wholeSeconds(delay);
        emitConnectionStatusEvent(waiting);
        if (sleepOrStop(stop, delay)) return;
        auto reconnected = proxy_->Reconnect();
        if (stop.stop_requested()) return;  // a new connect or a disconnect took over
        if (reconnected) break;
        logf("[APP] Proxy reconnect failed: {}", reconnected.errorText());
        ConnectionStatus failed = proxy_->GetStatus();
        failed.Error = reconnected.errorText();
        if (isPermanentTunnelError(reconnected.errorText())) {
            emitConnectionStatusEvent(failed);
            return;
        }
        failed.Reconnecting = true;
        emitConnectionStatusEvent(failed);
        delay = std::min(delay * 2, timing.reestablishMaxDelay);
    }
    state_->SetConnected(true);
    ConnectionStatus status = proxy_->GetStatus();
    emitConnectionStatusEvent(status);
    startConnectedProxyPingMonitor(status.Host, status.Port);
    auto session = state_->LoadSession();
    std::string address = session && !session->Ports.empty()
                              ? session->ProxyIP + ":" + std::to_string(session->Ports.front().Port)
                              : status.Host + ":" + std::to_string(status.Port);
    trayConnectionState(true, address);
    emitRestoredQuickConnect();
    logf("[APP] Proxy connection restored");
}

void App::emitRestoredQuickConnect() {
    if (!ctx_.load()) return;
    auto session = state_->LoadSession();
    auto forwards = ports_.GetPorts();
    if (!session || forwards.empty()) return;
    QuickConnectResult result;
    result.UsedExistingToken = true;
    result.ProxyID = session->ProxyID;
    result.ProxyName = session->ProxyName;
    result.ProxyCountry = session->ProxyCountry;
    result.ProxyIP = session->ProxyIP;
    result.ProxyPort = session->ProxyPort;
    result.TokenID = session->TokenID;
    result.Token = session->Token;
    result.ExpiresAt = session->ExpiresAt;
    result.ServerPort = forwards.front().ServerPort;
    result.GamePort = forwards.front().ClientPort;
    result.ExternalAddress = session->ProxyIP + ":" + std::to_string(forwards.front().ServerPort);
    std::vector<QuickConnectBoundTarget> bound;
    for (const auto& forward : forwards) {
        bound.push_back({QuickConnectTarget{forward.ClientHost, forward.ClientPort, forward.Protocol, forward.ProcessName},
                         forward.ServerPort});
    }
    result.ExternalAddresses = buildQuickConnectAddresses(session->ProxyIP, bound);
    emit("quickconnect:connected", toJson(result, false));
}

void App::startConnectedProxyPingMonitor(const std::string& host, int port) {
    pingMonitor_.start([this, host, port](std::stop_token stop) {
        const auto& timing = env_.connectionTiming;
        updateTrayPing(host, port, false, false);
        if (sleepOrStop(stop, timing.pingFirstReport)) return;
        updateTrayPing(host, port, true, true);
        while (!sleepOrStop(stop, timing.pingInterval)) updateTrayPing(host, port, true, false);
    });
}

void App::stopConnectedProxyPingMonitor() {
    pingMonitor_.stop();
    trayPingText("");
}

void App::updateTrayPing(const std::string& host, int port, bool report, bool lookup) {
    std::string measuredAt = localTimestamp();
    auto rtt = env_.relayProbe(host, port, env_.connectionTiming.pingTimeout);
    if (!rtt) {
        logf("[APP] tray ping update failed for {}:{}: {}", host, port, rtt.errorText());
        trayPingText(localize("tray.ping.unavailable"));
        if (report) sendSessionPingTelemetry(std::nullopt, false, rtt.errorText(), measuredAt, lookup);
        return;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*rtt).count();
    std::string text = localize("tray.ping.milliseconds", {{"value", std::to_string(ms)}});
    trayPingText(text);
    logf("[APP] tray ping update for {}:{} -> {}", host, port, text);
    if (report) sendSessionPingTelemetry(ms, true, "", measuredAt, lookup);
}

void App::sendSessionPingTelemetry(std::optional<std::int64_t> pingMs, bool reachable, const std::string& error,
                                   const std::string& measuredAt, bool lookup) {
    auto session = state_->LoadSession();
    if (!session) return;
    if (lookup || session->SessionID.empty()) {
        auto resolved = resolveStoredSessionID(*session);
        if (!resolved) {
            logf("[APP] failed to resolve session id for ping telemetry: {}", resolved.errorText());
            return;
        }
        session = *resolved;
    }
    if (session->SessionID.empty()) return;
    auto sent = CreateSessionPing({session->SessionID, pingMs, reachable, error, measuredAt, "tray_monitor"});
    if (!sent) {
        logf("[APP] failed to send session ping telemetry for session {}: {}", session->SessionID, sent.errorText());
        return;
    }
    logf("[APP] session ping telemetry sent for session {}: success={} reachable={}", session->SessionID, sent->Success,
         reachable);
}

Result<SessionData> App::resolveStoredSessionID(SessionData session) {
    if (session.ProxyID.empty() || session.Ports.empty()) return session;
    auto sessions = GetActiveSessions();
    if (!sessions) return sessions.error();
    for (const auto& listed : sessions->Sessions) {
        if (listed.Status != "active" || listed.ProxyID != session.ProxyID) continue;
        bool samePort = std::any_of(session.Ports.begin(), session.Ports.end(),
                                    [&](const PortSpec& p) { return p.Port == listed.Port; });
        if (!samePort) continue;
        session.SessionID = listed.SessionID;
        state_->SaveSession(session);
        logf("[APP] resolved session id {} for stored token #{}", session.SessionID, session.TokenID);
        return session;
    }
    return session;
}

}  // namespace tarnwick
