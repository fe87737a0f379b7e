#pragma once
// Probing API endpoints ("/api/v1/ping") and choosing the first reachable one, at start and on failover.

#include "core/config/config.h"
#include "core/http_client.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

inline constexpr std::chrono::milliseconds kEndpointProbeTimeout{3000};

// The "User-Agent" of region discovery and endpoint probes.
std::string tarnwickUserAgent();

Status probeAPIEndpoint(HttpClient& client, std::string_view baseURL, std::stop_token stop = {});

struct EndpointSelection {
    std::string url;  // empty when the list is empty
    bool found = false;
};

// The first reachable URL of the list; when none answers, the first URL with found == false.
EndpointSelection selectInitialAPIEndpoint(HttpClient& client, const std::vector<std::string>& urls,
                                           std::stop_token stop = {});

// The first reachable URL after `current` in the list; no wrap-around, nothing when `current` is not listed.
std::optional<std::string> selectNextAPIEndpoint(HttpClient& client, const std::vector<std::string>& urls,
                                                 std::string_view current, std::stop_token stop = {});

// Sets the configuration's APIBaseURL to the first reachable endpoint of its list (or keeps the primary).
void applyInitialAPIEndpoint(Config& config, const HttpClientFactory& httpClients, std::stop_token stop = {});

}  // namespace tarnwick
