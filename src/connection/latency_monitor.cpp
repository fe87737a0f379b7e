/*
 * Measures the tunnel's latency on a background task, shows each result in the tray and, on
 * reporting rounds, sends it as session telemetry for the stored session. start launches the
 * measuring loop and stop ends it and clears the tray text. measure and sendReport carry out each
 * round.
 */
#include "connection/latency_monitor.h"

#include "connection/stored_session.h"
#include "core/log.h"

#include <ctime>

namespace tarnwick {

std::string localTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string text = buffer;
    // strftime's %z gives an offset like "+0100"; inserting a colon two characters from the end
    // makes it "+01:00", as RFC 3339 expects. Text of five characters or fewer is left as it is.
    if (text.size() > 5) text.insert(text.size() - 2, ":");
    return text;
}

void LatencyMonitor::start(const std::string& host, int port) {
    // The first measurement only updates the tray. After pingFirstReport the second one also
    // reports and re-resolves the session id, and from then on each one every pingInterval reports
    // with the stored id. A true result from sleepOrStop ends the task.
    auto started = task_.start([this, host, port](std::stop_token stop) {
        const auto& timing = parts_.timing;
        measure(host, port, false, false);
        if (sleepOrStop(stop, timing.pingFirstReport)) return;
        measure(host, port, true, true);
        while (!sleepOrStop(stop, timing.pingInterval)) measure(host, port, true, false);
    });
    // A task that fails to start is only logged, and the tray keeps whatever text it had.
    if (!started) logf("[APP] Latency monitor not started: {}", started.errorText());
}

void LatencyMonitor::stop() {
    task_.stop();
    parts_.tray.SetPingText("");
}

void LatencyMonitor::measure(const std::string& host, int port, bool report, bool lookup) {
    // The timestamp is taken before the probe, so it marks when the measurement began rather than
    // when the reply came.
    std::string measuredAt = parts_.now ? parts_.now() : localTimestamp();
    auto rtt = parts_.probe(host, port, parts_.timing.pingTimeout);
    if (!rtt) {
        logf("[APP] tray ping update failed for {}:{}: {}", host, port, rtt.errorText());
        parts_.tray.SetPingText(parts_.localize("tray.ping.unavailable", {}));
        // A failed probe is still reported, with no latency, reachable false and the probe's error
        // text.
        if (report) sendReport(std::nullopt, false, rtt.errorText(), measuredAt, lookup);
        return;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*rtt).count();
    std::string text = parts_.localize("tray.ping.milliseconds", {{"value", std::to_string(ms)}});
    parts_.tray.SetPingText(text);
    logf("[APP] tray ping update for {}:{} -> {}", host, port, text);
    if (report) sendReport(ms, true, "", measuredAt, lookup);
}

void LatencyMonitor::sendReport(std::optional<std::int64_t> pingMs, bool reachable, const std::string& error,
                                const std::string& measuredAt, bool lookup) {
    auto session = parts_.state.LoadSession();
    if (!session) return;
    // The first report always re-resolves the session id; later reports do so only while the
    // stored session has no id.
    if (lookup || session->SessionID.empty()) {
        auto resolved = resolveStoredSessionID(parts_.api, parts_.state, *session);
        if (!resolved) {
            logf("[APP] failed to resolve session id for ping telemetry: {}", resolved.errorText());
            return;
        }
        session = *resolved;
    }
    // With no id after resolution there is nothing to attach the report to, so it is dropped
    // without a log line.
    if (session->SessionID.empty()) return;
    auto sent = parts_.api.sendSessionPing({session->SessionID, pingMs, reachable, error, measuredAt, "tray_monitor"});
    if (!sent) {
        logf("[APP] failed to send session ping telemetry for session {}: {}", session->SessionID, sent.errorText());
        return;
    }
    logf("[APP] session ping telemetry sent for session {}: success={} reachable={}", session->SessionID, sent->Success,
         reachable);
}

}  // namespace tarnwick
