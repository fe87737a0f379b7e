/*
 * Builds and owns the single shared API health monitor. startHealthMonitor puts one
 * APIHealthService together from the current region config, an HTTP client, failover, translation,
 * event emission and a TCP connect probe. The other methods reach that service through
 * healthService under healthMu_. Until the monitor exists, a status request gets an "unknown"
 * event, and stopping or a manual check does nothing.
 */
#include "app/app.h"
#include "core/log.h"
#include "platform/tcp_connect.h"

namespace tarnwick {

namespace {
// Whole-request time-out of the health client; each check sets a shorter deadline of its own.
constexpr std::chrono::seconds kHealthClientTimeout{10};
}  // namespace

std::shared_ptr<APIHealthService> App::healthService() const {
    std::lock_guard lock(healthMu_);
    return health_;
}

void App::startHealthMonitor() {
    APIHealthOptions options;
    options.baseURL = env_.region->CurrentConfig()->APIBaseURL;
    options.httpClient = env_.httpClients(HttpClientOptions{kHealthClientTimeout, {}});
    // The config is read on each call rather than captured once, so checks made after a region
    // change see the new config.
    options.currentConfig = [region = env_.region] { return region->CurrentConfig(); };
    options.applyFailover = [this](const Config& checked, std::string_view failed, std::string_view next) {
        return applyAPIFailover(failed, next, &checked);
    };
    options.localize = [this](std::string_view key) { return localize(key); };
    options.emit = [this](const Json& payload) { events_.emitEvent("api:health", payload); };
    options.internetTargets = internetCheckTargets(env_.region->env());
    options.timings = env_.healthTimings;
    options.connect = [](const InternetTarget& target, std::chrono::milliseconds timeout, std::stop_token stop) {
        return tcpConnect(target.host, target.port, timeout, std::move(stop));
    };

    // The service is built outside the lock. If another call already stored one, this copy is
    // dropped without being started, so only the stored service ever runs its monitoring.
    auto service = std::make_shared<APIHealthService>(std::move(options));
    {
        std::lock_guard lock(healthMu_);
        if (health_) return;
        health_ = service;
    }
    service->StartMonitoring();
}

void App::stopHealthMonitor() {
    if (auto service = healthService()) service->StopMonitoring();
}

APIHealthEvent App::GetAPIHealthStatus() const {
    if (auto service = healthService()) return service->GetCurrentStatus();
    APIHealthEvent event;
    event.Status = "unknown";
    event.LastCheck = formatCheckTime(std::chrono::system_clock::now());
    event.Message = localize("api.health.uninitialized");
    event.HasInternet = false;
    return event;
}

void App::ManualCheckAPIHealth() {
    if (auto service = healthService()) service->ManualCheck();
}

}  // namespace tarnwick
