#pragma once
// Asking the service which region the user belongs to ("/api/v1/client-region").

#include "core/environment.h"
#include "core/http_client.h"

#include <string>
#include <vector>

namespace tarnwick {

struct RegionDiscoveryResult {
    std::string Region;       // "eu" or "ru"
    std::string CountryCode;  // upper case, may be empty
};

inline constexpr std::chrono::milliseconds kRegionDiscoveryTimeout{5000};

std::vector<std::string> runtimeRegionDiscoveryURLs(const EnvLookup& env);
Result<RegionDiscoveryResult> discoverRegion(HttpClient& client, std::string_view url);
Result<RegionDiscoveryResult> discoverRuntimeRegion(HttpClient& client, const EnvLookup& env);

}  // namespace tarnwick
