/*
 * Asks a discovery endpoint which region the client belongs to, and turns the JSON answer into a
 * supported region and an upper-case country code. Endpoints come from the environment or from two
 * built-in URLs, and are tried in order until one gives a valid answer. When all fail, only the
 * last failure is returned.
 */
#include "core/config/region_discovery.h"

#include "core/build_settings.h"
#include "core/config/api_endpoint_failover.h"
#include "core/config/config.h"
#include "core/records/record_mapping.h"
#include "core/log.h"
#include "core/text.h"

namespace tarnwick {

namespace {
// The discovery service's answer.
struct RegionDiscoveryResponse {
    std::string Region;
    std::string CountryCode;
    std::string DefaultLocale;
};
template <class Map>
void mapRecord(Map& m, RegionDiscoveryResponse& r) {
    m.text("region", r.Region);
    m.text("countryCode", r.CountryCode);
    m.text("defaultLocale", r.DefaultLocale);
}
}  // namespace

std::vector<std::string> runtimeRegionDiscoveryURLs(const EnvLookup& env) {
    // REGION_DISCOVERY_URL takes precedence over REGION_DISCOVERY_URLS, which in turn takes
    // precedence over the built-in pair derived from the two ru API hosts.
    std::string single = text::trim(env("REGION_DISCOVERY_URL"));
    if (!single.empty()) return normalizeAPIBaseURLs({single});
    std::string list = text::trim(env("REGION_DISCOVERY_URLS"));
    if (!list.empty()) return normalizeAPIBaseURLs(text::split(list, ','));
    return normalizeAPIBaseURLs({trimTrailingSlash(build::RuApiPrimary) + "/api/v1/client-region",
                                 trimTrailingSlash(build::RuApiSecondary) + "/api/v1/client-region"});
}

Result<RegionDiscoveryResult> discoverRegion(HttpClient& client, std::string_view url) {
    if (text::trim(url).empty()) return makeError("region discovery URL is empty");
    HttpRequest request;
    request.url = std::string(url);
    request.headers = {{"Accept", "application/json"}, {"User-Agent", tarnwickUserAgent()}};
    request.timeout = kRegionDiscoveryTimeout;
    // The response is capped at 64 KiB; with no stop token set, only the timeout ends a stalled
    // request.
    request.maxResponseBytes = 65536;
    auto response = client.send(request);
    if (!response) return wrapError("request region discovery", response.error());
    if (response->status != 200) return errorf("region discovery returned status {}", response->status);

    auto body = parseJson(response->body);
    if (!body) return wrapError("decode region discovery response", body.error());
    if (!body->is_object()) return errorf("decode region discovery response: expected a JSON object, got {}", body->type_name());
    auto decoded = decodeRecord<RegionDiscoveryResponse>(*body);
    if (!decoded) return wrapError("decode region discovery response", decoded.error());
    const std::string& region = decoded->Region;
    // A region other than "eu" or "ru" is rejected here rather than passed to normalizeRegion,
    // which would turn it into "ru".
    if (!isSupportedRegion(region)) return errorf("region discovery returned unsupported region {}", text::quote(region));
    // Example: region " EU " with country " de" gives {"eu", "DE"}.
    return RegionDiscoveryResult{normalizeRegion(region), text::toUpper(text::trim(decoded->CountryCode))};
}

Result<RegionDiscoveryResult> discoverRuntimeRegion(HttpClient& client, const EnvLookup& env) {
    auto urls = runtimeRegionDiscoveryURLs(env);
    if (urls.empty()) return makeError("region discovery URL list is empty");
    Error last;
    for (const auto& url : urls) {
        auto result = discoverRegion(client, url);
        if (result) return result;
        logf("[REGION] Discovery endpoint unavailable: {}: {}", url, result.errorText());
        last = result.error();
    }
    // Earlier failures appear only in the log.
    return wrapError("all region discovery endpoints failed", last);
}

}  // namespace tarnwick
