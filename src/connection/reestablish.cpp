/*
 * Re-establishes a dropped tunnel on a background task with growing pauses, then restores the
 * connected state where it is shown. run reports a waiting status before each pause and calls the
 * proxy's Reconnect. It then either stops on a permanent error, doubles the delay up to the
 * maximum, or calls restored on success. restored marks the state connected, restarts latency
 * monitoring, updates the tray and, when a page is attached, re-sends the result from
 * restoredQuickConnectResult. allow gates start, and stop cancels a running task.
 */
#include "connection/reestablish.h"

#include "connection/connection_events.h"
#include "core/log.h"

namespace tarnwick {

namespace {

int wholeSeconds(std::chrono::milliseconds duration) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

}  // namespace

// A plain, case-sensitive substring match, so a marker wrapped inside a longer message still
// counts.
bool isPermanentTunnelError(std::string_view text) {
    for (std::string_view marker : {"TOKEN_EXPIRED", "INVALID_TOKEN", "no proxy connection state",
                                    "PORT_CONFIG_REFUSED", "PORT_NOT_ALLOWED", "INVALID_PORT_CONFIG"}) {
        if (text.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

bool TunnelReestablishment::start() {
    // While forbidden it starts nothing and reports false.
    if (!allowed_) return false;
    // A series that runs already carries on; a thread that cannot be started is logged by the task.
    task_.startIfIdle([this](std::stop_token stop) { run(stop); });
    return true;
}

void TunnelReestablishment::stop() { task_.stop(); }

void TunnelReestablishment::run(std::stop_token stop) {
    const auto& timing = parts_.timing;
    // With a first delay of 1 s and a maximum of 30 s, the pauses run 1, 2, 4, 8, 16, 30, 30, ...
    // s.
    auto delay = timing.reestablishFirstDelay;
    while (true) {
        ConnectionStatus waiting = parts_.proxy.GetStatus();
        // The current proxy status is re-sent with the retry flag and the coming pause in whole
        // seconds.
        waiting.Reconnecting = true;
        waiting.RetryInSeconds = wholeSeconds(delay);
        emitConnectionStatus(parts_.events, waiting);
        if (sleepOrStop(stop, delay)) return;
        auto reconnected = parts_.proxy.Reconnect();
        if (stop.stop_requested()) return;  // a new connect or a disconnect took over
        if (reconnected) break;
        logf("[APP] Proxy reconnect failed: {}", reconnected.errorText());
        ConnectionStatus failed = parts_.proxy.GetStatus();
        failed.Error = reconnected.errorText();
        // A permanent error is sent without the Reconnecting flag, so the page sees the retrying
        // end; other errors keep the flag set.
        if (isPermanentTunnelError(reconnected.errorText())) {
            emitConnectionStatus(parts_.events, failed);
            return;
        }
        failed.Reconnecting = true;
        emitConnectionStatus(parts_.events, failed);
        delay = std::min(delay * 2, timing.reestablishMaxDelay);
    }
    // Reached only through the break on success; every other exit returns.
    restored();
}

void TunnelReestablishment::restored() {
    parts_.state.SetConnected(true);
    ConnectionStatus status = parts_.proxy.GetStatus();
    emitConnectionStatus(parts_.events, status);
    parts_.latency.start(status.Host, status.Port);
    auto session = parts_.state.LoadSession();
    // Prefers the stored session's relay IP and first port; without a session or ports it falls
    // back to the status host and port.
    std::string address = session && !session->Ports.empty()
                              ? session->ProxyIP + ":" + std::to_string(session->Ports.front().Port)
                              : status.Host + ":" + std::to_string(status.Port);
    parts_.tray.SetConnectionState(true, address);
    // The connected event goes out only to an attached page, and the session is loaded again to
    // build it.
    if (parts_.events.attached()) {
        if (auto result = restoredQuickConnectResult(parts_.state.LoadSession(), parts_.ports.GetPorts())) {
            parts_.events.emitEvent("quickconnect:connected", encodeForPage(*result));
        }
    }
    logf("[APP] Proxy connection restored");
}

std::optional<QuickConnectResult> restoredQuickConnectResult(const std::optional<SessionData>& session,
                                                             const std::vector<ForwardConfig>& forwards) {
    // Either one missing gives nothing, so no connected event is sent.
    if (!session || forwards.empty()) return std::nullopt;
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
    // The single-address fields come from the first forward only, while ExternalAddresses below
    // covers every forward.
    result.ServerPort = forwards.front().ServerPort;
    result.GamePort = forwards.front().ClientPort;
    result.ExternalAddress = session->ProxyIP + ":" + std::to_string(forwards.front().ServerPort);
    std::vector<QuickConnectBoundTarget> bound;
    for (const auto& forward : forwards) {
        bound.push_back({QuickConnectTarget{forward.ClientHost, forward.ClientPort, forward.Protocol, forward.ProcessName},
                         forward.ServerPort});
    }
    result.ExternalAddresses = buildQuickConnectAddresses(session->ProxyIP, bound);
    return result;
}

}  // namespace tarnwick
