/*
 * Remembers, per process id, the endpoint last stored, and, per process, host and port, when a
 * Minecraft probe last failed. Every method reads the clock through now_ before taking the lock;
 * readers share the lock and writers hold it alone. Entries count only while younger than their
 * timing, so cleanup just frees memory.
 */
#include "gamedetect/endpoint_cache.h"

#include <mutex>

namespace tarnwick {

EndpointCache::EndpointCache(EndpointCacheTiming timing, SteadyNow now) : timing_(timing), now_(std::move(now)) {
    // Without an injected clock the real steady clock is used, so tests can move time themselves.
    if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

std::optional<DetectedEndpoint> EndpointCache::lookup(const ProcessIdentity& process, std::string_view gameID) const {
    auto now = now_();
    std::shared_lock lock(mu_);
    auto it = endpoints_.find(process.pid);
    if (it == endpoints_.end()) return std::nullopt;
    const Entry& entry = it->second;
    // There is one entry per pid, so a later store for any game replaces it, and a reused pid with
    // another start time misses.
    if (entry.gameID != gameID || entry.startTime != process.startTime) return std::nullopt;
    if (now - entry.verified >= timing_.endpointValidFor) return std::nullopt;
    return entry.endpoint;
}

void EndpointCache::store(const ProcessIdentity& process, std::string_view gameID, const DetectedEndpoint& endpoint) {
    auto now = now_();
    std::unique_lock lock(mu_);
    endpoints_[process.pid] = Entry{std::string(gameID), now, endpoint, process.startTime};
}

bool EndpointCache::probeFailedRecently(const ProcessIdentity& process, const DetectedEndpoint& endpoint) const {
    auto now = now_();
    std::shared_lock lock(mu_);
    // Failures are keyed by the whole identity, host and port, so another endpoint of the same
    // process is still probed.
    auto it = probeFailures_.find(ProbeKey{process, endpoint.Host, endpoint.Port});
    return it != probeFailures_.end() && now - it->second < timing_.probeFailureKeptFor;
}

void EndpointCache::rememberProbeFailure(const ProcessIdentity& process, const DetectedEndpoint& endpoint) {
    auto now = now_();
    std::unique_lock lock(mu_);
    probeFailures_[ProbeKey{process, endpoint.Host, endpoint.Port}] = now;
}

void EndpointCache::cleanup() {
    auto now = now_();
    std::unique_lock lock(mu_);
    std::erase_if(endpoints_, [&](const auto& item) { return now - item.second.verified > timing_.endpointValidFor; });
    std::erase_if(probeFailures_, [&](const auto& item) { return now - item.second >= timing_.probeFailureKeptFor; });
}

}  // namespace tarnwick
