#pragma once
// Tells the interface whether the service API can be reached, and moves the client to the next API endpoint of
// the region when the current one stops answering. Each check classifies the result as "online", "maintenance"
// (API down, internet up) or "offline" (no internet); "api:health" is emitted only when the classification changes.

#include "core/config/config.h"
#include "core/health/internet_targets.h"
#include "core/http_client.h"
#include "core/records/record_mapping.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace tarnwick {

struct APIHealthEvent {
    std::string Status;     // "unknown", "online", "maintenance", "offline"
    std::string LastCheck;  // RFC 3339, UTC
    std::string Message;    // localized
    bool HasInternet = false;

    static constexpr std::string_view kRecordName = "APIHealthEvent";
};
template <class Map>
void mapRecord(Map& m, APIHealthEvent& r) {
    m.text("status", r.Status);
    m.text("lastCheck", r.LastCheck);
    m.text("message", r.Message);
    m.flag("hasInternet", r.HasInternet);
}

// "2026-12-15T02:44:56Z"; no time gives the zero time "0001-01-01T00:00:00Z".
std::string formatCheckTime(const std::optional<std::chrono::system_clock::time_point>& time);

// The catalogue key of a status's message.
std::string apiHealthMessageKey(std::string_view status);

struct APIHealthTimings {
    std::chrono::milliseconds checkInterval{30'000};
    std::chrono::milliseconds firstRequestDeadline{5'000};  // first request after start or after a base URL change
    std::chrono::milliseconds requestDeadline{10'000};
    std::chrono::milliseconds internetConnectTimeout{3'000};
};

using Connector = std::function<Status(const InternetTarget&, std::chrono::milliseconds, std::stop_token)>;

struct APIHealthOptions {
    std::string baseURL;
    std::shared_ptr<HttpClient> httpClient;  // whole-request time-out of its own (10 s in the application)
    // The region configuration in force; a failover happens only while it still names the checked URL.
    std::function<std::shared_ptr<const Config>()> currentConfig;
    // Switches the application to `next` if the configuration is still `checked` (the record the check started
    // from) and its endpoint is still `failed`; true when it did.
    std::function<bool(const Config& checked, std::string_view failed, std::string_view next)> applyFailover;
    std::function<std::string(std::string_view key)> localize;
    std::function<void(const Json& payload)> emit;  // "api:health"
    std::vector<InternetTarget> internetTargets;
    Connector connect;  // the platform's TCP connect; the owner supplies it
    std::function<std::chrono::system_clock::time_point()> now;  // defaults to the system clock
    APIHealthTimings timings;
};

class APIHealthService {
public:
    explicit APIHealthService(APIHealthOptions options);
    ~APIHealthService();
    APIHealthService(const APIHealthService&) = delete;
    APIHealthService& operator=(const APIHealthService&) = delete;

    // Checks at once, then every check interval and whenever a manual check is asked for, until stopped.
    void StartMonitoring();
    // Cancels a running check and waits for the loop to end.
    void StopMonitoring();

    // A new endpoint: the status returns to "unknown" without an event and a check is asked for. A check of the
    // previous endpoint that is still running can no longer change the status or fail over.
    void SetBaseURL(std::string_view url);
    // Asks the monitoring loop for a check now (after the running one, if any).
    void ManualCheck();

    APIHealthEvent GetCurrentStatus() const;
    std::string baseURL() const;

    // One whole check on the calling thread; checks never overlap.
    void checkHealth(std::stop_token stop = {});

private:
    struct CheckStart {
        std::string url;
        bool first = false;
        std::uint64_t generation = 0;
        std::shared_ptr<const Config> config;
    };

    CheckStart beginCheck();
    bool checkAPI(const CheckStart& check, std::stop_token stop);
    bool tryFailover(const CheckStart& check, std::stop_token stop);
    bool checkInternet(std::stop_token stop);
    // Records the result unless the base URL changed since the check began.
    void setStatus(const CheckStart& check, std::string status, bool hasInternet,
                   std::chrono::system_clock::time_point time);
    bool isCurrent(const CheckStart& check) const;
    void monitoringLoop(std::stop_token stop);

    APIHealthOptions options_;

    mutable std::shared_mutex mu_;  // the fields below
    std::string baseURL_;
    std::string currentStatus_ = "unknown";
    bool hasInternet_ = false;
    std::optional<std::chrono::system_clock::time_point> lastCheck_;
    bool firstCheck_ = true;
    std::uint64_t generation_ = 0;  // bumped by every base URL change

    std::mutex checkMu_;  // one check at a time

    std::mutex loopMu_;  // the loop thread and its wake-up flag
    std::condition_variable_any wake_;
    bool checkRequested_ = false;
    std::jthread loop_;
};

}  // namespace tarnwick
