/*
 * Checks API base URLs with a GET to their ping path and picks one. At start it picks the first
 * URL that answers; on failover it picks the first answering URL after the current one. Each probe
 * is bounded by the 3-second probe timeout and the caller's stop token. Lists are normalized
 * before use: entries are trimmed, and trailing slashes, empty entries and duplicates are dropped.
 */
#include "core/config/api_endpoint_failover.h"

#include "core/build_settings.h"
#include "core/log.h"
#include "core/text.h"

namespace tarnwick {

std::string tarnwickUserAgent() { return std::string("Tarnwick/") + build::AppVersion; }

Status probeAPIEndpoint(HttpClient& client, std::string_view baseURL, std::stop_token stop) {
    std::string base = trimTrailingSlash(baseURL);
    if (base.empty()) return makeError("API base URL is empty");
    HttpRequest request;
    request.url = base + "/api/v1/ping";
    request.headers = {{"Accept", "application/json"}, {"User-Agent", tarnwickUserAgent()}};
    request.timeout = kEndpointProbeTimeout;
    request.maxResponseBytes = 65536;
    request.stop = std::move(stop);
    auto response = client.send(request);
    if (!response) return response.error();
    // Only status 200 counts as reachable; a redirect or any other status counts as a failure.
    if (response->status != 200) return errorf("ping returned status {}", response->status);
    return {};
}

EndpointSelection selectInitialAPIEndpoint(HttpClient& client, const std::vector<std::string>& urls,
                                           std::stop_token stop) {
    auto list = normalizeAPIBaseURLs(urls);
    if (list.empty()) return {};
    for (const auto& url : list) {
        auto probe = probeAPIEndpoint(client, url, stop);
        if (probe) return {url, true};
        logf("[API FAILOVER] Endpoint unavailable during selection: {}: {}", url, probe.errorText());
    }
    // Example: for [A, B] with neither answering, the result is {A, false}, so the caller still
    // has an endpoint to use.
    return {list.front(), false};
}

std::optional<std::string> selectNextAPIEndpoint(HttpClient& client, const std::vector<std::string>& urls,
                                                 std::string_view current, std::stop_token stop) {
    auto list = normalizeAPIBaseURLs(urls);
    std::string currentURL = trimTrailingSlash(current);
    // The current URL is matched case-insensitively. For [A, B, C] with current B, only C is
    // probed; with current C, the answer is nothing.
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const std::string& url) { return text::equalsIgnoreCase(url, currentURL); });
    if (it == list.end()) return std::nullopt;
    for (++it; it != list.end(); ++it) {
        auto probe = probeAPIEndpoint(client, *it, stop);
        if (probe) return *it;
        logf("[API FAILOVER] Backup endpoint unavailable: {}: {}", *it, probe.errorText());
    }
    return std::nullopt;
}

void applyInitialAPIEndpoint(Config& config, const HttpClientFactory& httpClients, std::stop_token stop) {
    if (config.APIBaseURLs.empty()) return;
    auto client = httpClients(HttpClientOptions{});
    auto selection = selectInitialAPIEndpoint(*client, config.APIBaseURLs, std::move(stop));
    // Set even when no probe succeeded, which replaces whatever APIBaseURL held with the
    // normalized first URL.
    config.APIBaseURL = selection.url;
    if (selection.found) {
        logf("[API FAILOVER] Selected API endpoint: {}", selection.url);
    } else {
        logf("[API FAILOVER] No API endpoint responded; keeping primary endpoint: {}", selection.url);
    }
}

}  // namespace tarnwick
