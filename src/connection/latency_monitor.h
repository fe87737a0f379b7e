#pragma once
// The relay's latency while the tunnel is up: shown in the tray at once and reported to the service for the
// stored session after the first quarter minute, then every five minutes.

#include "connection/connection_api.h"
#include "connection/connection_timing.h"
#include "connection/localize.h"
#include "core/background_task.h"
#include "core/storage/state.h"
#include "platform/tray_indicator.h"

#include <optional>
#include <string>

namespace tarnwick {

struct LatencyMonitorParts {
    ConnectionApi& api;
    StateManager& state;  // the stored session the reports are about
    TrayIndicator& tray;
    Localize localize;
    RttProbe probe;
    ConnectionTiming timing;
    // RFC 3339 with the local offset; the time of each measurement.
    std::function<std::string()> now;
};

class LatencyMonitor {
public:
    explicit LatencyMonitor(LatencyMonitorParts parts) : parts_(std::move(parts)) {}

    // Replaces a running monitor.
    void start(const std::string& host, int port);
    // Stops the monitor and clears the tray's ping text.
    void stop();

private:
    void measure(const std::string& host, int port, bool report, bool lookup);
    void sendReport(std::optional<std::int64_t> pingMs, bool reachable, const std::string& error,
                    const std::string& measuredAt, bool lookup);

    LatencyMonitorParts parts_;
    BackgroundTask task_{"latency monitor"};
};

// Now as RFC 3339 text with the local offset ("2026-12-15T10:00:00+01:00").
std::string localTimestamp();

}  // namespace tarnwick
