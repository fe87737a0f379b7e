#pragma once
// Re-establishing a tunnel that dropped by itself, with the same relay and token: after 1, 2, 4, ... seconds (at
// most 30), without a limit on attempts, until it is back, a token error ends it, or a connect or disconnect
// takes over.

#include "connection/connection_timing.h"
#include "connection/latency_monitor.h"
#include "connection/quickconnect_targets.h"
#include "core/background_task.h"
#include "core/event_gate.h"
#include "core/storage/state.h"
#include "platform/tray_indicator.h"
#include "tunnel/port_manager.h"
#include "tunnel/proxy_service.h"

#include <atomic>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick {

struct ReestablishmentParts {
    ProxyService& proxy;
    StateManager& state;
    PortManager& ports;
    LatencyMonitor& latency;
    TrayIndicator& tray;
    EventGate& events;
    ConnectionTiming timing;
};

class TunnelReestablishment {
public:
    explicit TunnelReestablishment(ReestablishmentParts parts) : parts_(std::move(parts)) {}

    // A connect allows it; a disconnect forbids it.
    void allow(bool allowed) { allowed_ = allowed; }
    // Starts the task unless forbidden; true when one runs (the new one, or one that already ran).
    bool start();
    void stop();

private:
    void run(std::stop_token stop);
    void restored();

    ReestablishmentParts parts_;
    std::atomic<bool> allowed_{false};
    BackgroundTask task_{"tunnel re-establishment"};
};

// Errors after which trying the same relay and token again cannot help.
bool isPermanentTunnelError(std::string_view text);

// What "quickconnect:connected" shows again once the tunnel is back: the stored session's relay and token and the
// forward set's ports; nothing without a session or forwards.
std::optional<QuickConnectResult> restoredQuickConnectResult(const std::optional<SessionData>& session,
                                                             const std::vector<ForwardConfig>& forwards);

}  // namespace tarnwick
