#pragma once
// What endpoint detection remembers between scans: the endpoint found for a process (valid for a short time
// and only for the game it was found for), and the endpoints of a process that failed the Minecraft probes, so
// a Java program that is no game server is not probed on every scan.

#include "gamedetect/process_info.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>

namespace tarnwick {

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

struct EndpointCacheTiming {
    std::chrono::milliseconds endpointValidFor{30'000};
    std::chrono::milliseconds probeFailureKeptFor{60'000};
};

// A process as the caches know it: the start time tells a reused process id from the process it was.
struct ProcessIdentity {
    int pid = 0;
    std::uint64_t startTime = 0;
    auto operator<=>(const ProcessIdentity&) const = default;
};

class EndpointCache {
public:
    explicit EndpointCache(EndpointCacheTiming timing = {}, SteadyNow now = nullptr);

    std::optional<DetectedEndpoint> lookup(const ProcessIdentity& process, std::string_view gameID) const;
    void store(const ProcessIdentity& process, std::string_view gameID, const DetectedEndpoint& endpoint);

    bool probeFailedRecently(const ProcessIdentity& process, const DetectedEndpoint& endpoint) const;
    void rememberProbeFailure(const ProcessIdentity& process, const DetectedEndpoint& endpoint);

    // Drops every entry that has run out.
    void cleanup();

private:
    struct Entry {
        std::string gameID;
        std::chrono::steady_clock::time_point verified;
        DetectedEndpoint endpoint;
        std::uint64_t startTime = 0;
    };
    using ProbeKey = std::tuple<ProcessIdentity, std::string, int>;

    EndpointCacheTiming timing_;
    SteadyNow now_;
    mutable std::shared_mutex mu_;
    std::map<int, Entry> endpoints_;
    std::map<ProbeKey, std::chrono::steady_clock::time_point> probeFailures_;
};

}  // namespace tarnwick
