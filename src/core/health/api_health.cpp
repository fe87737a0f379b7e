/*
 * Runs health checks of the service API, once on request and repeatedly on a background thread,
 * and publishes the result as "online", "maintenance" or "offline". Each check takes a snapshot
 * through beginCheck: the base URL, the first-check flag and the generation. It then pings the
 * API, tries moving to another regional endpoint, and finally probes the internet targets.
 * SetBaseURL bumps the generation under mu_, and tryFailover and setStatus discard any check whose
 * generation no longer matches, so a stale check never overwrites the new endpoint's state.
 * checkMu_ keeps checks from overlapping, and loopMu_ with wake_ coordinates the loop thread and
 * the manual-check flag.
 */
#include "core/health/api_health.h"

#include "core/config/api_endpoint_failover.h"
#include "core/log.h"
#include "core/thread_entry.h"
#include "core/text.h"

#include <fmt/chrono.h>

#include <system_error>

namespace tarnwick {

// An empty optional, meaning no check has been recorded yet, gives the fixed zero time. Otherwise
// the time point is cut to whole seconds by to_time_t and printed in UTC with a literal Z.
std::string formatCheckTime(const std::optional<std::chrono::system_clock::time_point>& time) {
    if (!time) return "0001-01-01T00:00:00Z";
    std::time_t seconds = std::chrono::system_clock::to_time_t(*time);
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", fmt::gmtime(seconds));
}

// "unknown" is the state before any result for the current endpoint, so it maps to the "checking"
// message. A string outside these four statuses gets the generic unknown key.
std::string apiHealthMessageKey(std::string_view status) {
    if (status == "online") return "api.health.available";
    if (status == "maintenance") return "api.health.maintenance";
    if (status == "offline") return "api.health.offline";
    if (status == "unknown") return "api.health.checking";
    return "api.health.unknown";
}

APIHealthService::APIHealthService(APIHealthOptions options) : options_(std::move(options)) {
    // Whitespace and then the trailing slash are stripped, so appending "/api/v1/ping" gives a
    // single slash and the comparison in tryFailover sees the same form.
    baseURL_ = trimTrailingSlash(text::trim(options_.baseURL));
    if (!options_.connect) {
        // Without a way to reach the internet targets, every check says the internet is down.
        options_.connect = [](const InternetTarget&, std::chrono::milliseconds, std::stop_token) -> Status {
            return errorf("no internet check");
        };
    }
    // The clock always has a value, so checkHealth can call now() without testing for it.
    if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
}

APIHealthService::~APIHealthService() { StopMonitoring(); }

// Calling this again while the thread is joinable does nothing. If the thread cannot be created,
// the error is reported and loop_ stays empty, so a later call can try again.
void APIHealthService::StartMonitoring() {
    std::lock_guard lock(loopMu_);
    if (loop_.joinable()) return;
    logf("[APIHealth] Starting health monitoring service");
    try {
        loop_ = std::jthread([this](std::stop_token stop) {
            (void)runCaught("API health monitoring", [&] { monitoringLoop(stop); });
        });
    } catch (const std::system_error& e) {
        (void)reportEscapedException("start API health monitoring", e.what());
    }
}

void APIHealthService::StopMonitoring() {
    // The thread is moved out under loopMu_ but stopped and joined after the lock is released,
    // because the loop waits while holding loopMu_. A second concurrent call finds loop_ empty and
    // returns at once.
    std::jthread loop;
    {
        std::lock_guard lock(loopMu_);
        loop = std::move(loop_);
    }
    if (loop.joinable()) {
        // Requesting a stop ends the loop's wait_for and also cancels any request in flight, since
        // each request carries the same stop token.
        loop.request_stop();
        loop.join();
    }
}

void APIHealthService::monitoringLoop(std::stop_token stop) {
    // The first check runs at once, before any waiting.
    checkHealth(stop);
    std::unique_lock lock(loopMu_);
    while (!stop.stop_requested()) {
        // The wait ends on timeout, on a stop, or when checkRequested_ is set. The predicate also
        // catches a request that was made while the lock was released during a check.
        wake_.wait_for(lock, stop, options_.timings.checkInterval, [this] { return checkRequested_; });
        if (stop.stop_requested()) break;
        // The flag is cleared before the check, so a ManualCheck that arrives during it causes one
        // more check afterwards.
        checkRequested_ = false;
        // The lock is released for the check so that ManualCheck and StopMonitoring never wait for
        // a whole check to finish.
        lock.unlock();
        checkHealth(stop);
        lock.lock();
    }
    lock.unlock();
    logf("[APIHealth] Stopping health monitoring service");
    if (options_.httpClient) options_.httpClient->closeIdleConnections();
}

void APIHealthService::SetBaseURL(std::string_view url) {
    {
        std::unique_lock lock(mu_);
        baseURL_ = trimTrailingSlash(text::trim(url));
        // The status goes back to "unknown" without emitting an event. Setting firstCheck_ makes
        // the next request use the shorter firstRequestDeadline.
        currentStatus_ = "unknown";
        firstCheck_ = true;
        // The new generation makes every check still running for the old URL stale.
        ++generation_;
    }
    // Pooled connections to the old host are dropped after mu_ is released.
    if (options_.httpClient) options_.httpClient->closeIdleConnections();
    ManualCheck();
}

void APIHealthService::ManualCheck() {
    logf("[APIHealth] Manual check triggered");
    {
        std::lock_guard lock(loopMu_);
        // The flag is set under loopMu_, so the loop cannot miss it between testing its predicate
        // and starting to wait. Without a running loop the flag stays set, and the first wait of a
        // later loop returns at once.
        checkRequested_ = true;
    }
    wake_.notify_all();
}

APIHealthEvent APIHealthService::GetCurrentStatus() const {
    APIHealthEvent event;
    {
        std::shared_lock lock(mu_);
        event.Status = currentStatus_;
        event.LastCheck = formatCheckTime(lastCheck_);
        event.HasInternet = hasInternet_;
    }
    // Localizing reads the user's settings; never under the lock.
    event.Message = options_.localize ? options_.localize(apiHealthMessageKey(event.Status))
                                      : apiHealthMessageKey(event.Status);
    return event;
}

std::string APIHealthService::baseURL() const {
    std::shared_lock lock(mu_);
    return baseURL_;
}

APIHealthService::CheckStart APIHealthService::beginCheck() {
    CheckStart check;
    // The configuration is fetched before mu_ is taken, so the callback never runs under this
    // service's lock.
    check.config = options_.currentConfig ? options_.currentConfig() : nullptr;
    std::unique_lock lock(mu_);
    check.url = baseURL_;
    check.first = firstCheck_;
    // Clearing the flag here means only the first check after start or after SetBaseURL uses
    // firstRequestDeadline.
    firstCheck_ = false;
    check.generation = generation_;
    return check;
}

bool APIHealthService::isCurrent(const CheckStart& check) const {
    std::shared_lock lock(mu_);
    return generation_ == check.generation;
}

void APIHealthService::checkHealth(std::stop_token stop) {
    // Steps run in order: API ping, then failover, then internet probe. A stop between steps
    // returns without recording anything, so the previous status stays.
    std::lock_guard serialised(checkMu_);
    auto started = options_.now();
    logf("[APIHealth] Starting health check...");
    CheckStart check = beginCheck();

    if (checkAPI(check, stop)) {
        setStatus(check, "online", true, started);
        logf("[APIHealth] API is online");
        return;
    }
    if (stop.stop_requested()) return;
    if (tryFailover(check, stop)) {
        setStatus(check, "online", true, started);
        logf("[APIHealth] Switched to a healthy backup API endpoint");
        return;
    }
    if (stop.stop_requested()) return;
    // A stale check stops here rather than spending connect time on a result that setStatus would
    // discard anyway.
    if (!isCurrent(check)) {
        logf("[APIHealth] Endpoint changed during the check; result for {} dropped", check.url);
        return;
    }
    if (checkInternet(stop)) {
        setStatus(check, "maintenance", true, started);
        logf("[APIHealth] API is down but internet is available - maintenance mode");
        return;
    }
    if (stop.stop_requested()) return;
    setStatus(check, "offline", false, started);
    logf("[APIHealth] No internet connection");
}

bool APIHealthService::checkAPI(const CheckStart& check, std::stop_token stop) {
    // With no URL or no client, the ping counts as failed and nothing is sent.
    if (check.url.empty() || !options_.httpClient) {
        logf("[APIHealth] Failed to create request: API base URL is empty");
        return false;
    }
    HttpRequest request;
    request.url = check.url + "/api/v1/ping";
    request.headers = {{"Accept", "application/json"}, {"User-Agent", tarnwickUserAgent()}};
    // With the default timings, the first request waits at most 5 s and later requests 10 s.
    request.timeout = check.first ? options_.timings.firstRequestDeadline : options_.timings.requestDeadline;
    // Only the status code is used, so the body is capped at 64 KiB.
    request.maxResponseBytes = 65536;
    request.stop = std::move(stop);
    logf("[APIHealth] Checking API at: {}", request.url);
    auto response = options_.httpClient->send(request);
    if (!response) {
        logf("[APIHealth] API request failed: {}", response.errorText());
        return false;
    }
    // Only 200 counts as available. Redirects are not followed, so a 3xx also counts as failure.
    if (response->status != 200) {
        logf("[APIHealth] API returned status: {}", response->status);
        return false;
    }
    logf("[APIHealth] API is available (status: {})", response->status);
    return true;
}

bool APIHealthService::tryFailover(const CheckStart& check, std::stop_token stop) {
    // Only the endpoint that was checked may be replaced, and only while the region still uses it: a region
    // switch during the check means its failure says nothing about the new endpoint.
    if (!check.config || !options_.applyFailover || !options_.httpClient) return false;
    // The configuration URL is trimmed of its trailing slash to match the form of check.url.
    if (trimTrailingSlash(check.config->APIBaseURL) != check.url || !isCurrent(check)) return false;
    auto next = selectNextAPIEndpoint(*options_.httpClient, check.config->APIBaseURLs, check.url, stop);
    // The generation is checked again because choosing an endpoint can take a long time, and
    // SetBaseURL may have run meanwhile.
    if (!next || stop.stop_requested() || !isCurrent(check)) return false;
    if (!options_.applyFailover(*check.config, check.url, *next)) return false;
    {
        std::unique_lock lock(mu_);
        // Tested under the exclusive lock, because SetBaseURL may have run since isCurrent
        // returned. In that case baseURL_ is left alone, and setStatus will drop the "online"
        // result.
        if (generation_ == check.generation) {
            baseURL_ = *next;
            // The new endpoint is treated as already contacted, so later checks use the normal
            // deadline.
            firstCheck_ = false;
        }
    }
    options_.httpClient->closeIdleConnections();
    return true;
}

bool APIHealthService::checkInternet(std::stop_token stop) {
    logf("[APIHealth] Checking internet connection...");
    // Targets are tried in order and the first successful connect wins. An empty list, or the
    // constructor's default connector, always gives false and so "offline".
    for (const auto& target : options_.internetTargets) {
        if (stop.stop_requested()) {
            logf("[APIHealth] Internet check cancelled: context canceled");
            return false;
        }
        logf("[APIHealth] Trying internet check target: {}", target.text());
        auto connected = options_.connect(target, options_.timings.internetConnectTimeout, stop);
        if (connected) {
            logf("[APIHealth] Successfully connected to {}", target.text());
            return true;
        }
        logf("[APIHealth] Failed to connect to {}: {}", target.text(), connected.errorText());
    }
    logf("[APIHealth] Could not connect to any internet check target");
    return false;
}

void APIHealthService::setStatus(const CheckStart& check, std::string status, bool hasInternet,
                                 std::chrono::system_clock::time_point time) {
    std::string previous;
    {
        std::unique_lock lock(mu_);
        // A result whose generation no longer matches is discarded before anything is written.
        if (generation_ != check.generation) {
            logf("[APIHealth] Endpoint changed during the check; result for {} dropped", check.url);
            return;
        }
        previous = currentStatus_;
        currentStatus_ = status;
        hasInternet_ = hasInternet;
        lastCheck_ = time;
    }
    // lastCheck_ is updated on every check, but an event and a change log are produced only when
    // the classification changes.
    if (previous == status) return;
    if (options_.emit) {
        std::string key = apiHealthMessageKey(status);
        // The message is localized after mu_ is released, like in GetCurrentStatus.
        APIHealthEvent event{status, formatCheckTime(time), options_.localize ? options_.localize(key) : key, hasInternet};
        options_.emit(encodeRecord(event));
        logf("[APIHealth] Sent event to frontend: status={}, hasInternet={}", status, hasInternet);
    }
    logf("[APIHealth] Status changed: {} -> {}", previous, status);
}

}  // namespace tarnwick
