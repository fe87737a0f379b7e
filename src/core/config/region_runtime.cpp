/*
 * Decides the startup region in three tiers: the saved preference, then service discovery, then
 * the build default. It then probes that region's endpoints and publishes the resulting
 * configuration. Only a saved "eu" or "ru" skips discovery; a saved "auto", any other value or a
 * failed read leads to asking the service.
 */
#include "core/config/region_runtime.h"

#include "core/config/api_endpoint_failover.h"
#include "core/config/region_discovery.h"
#include "core/log.h"
#include "core/storage/storage.h"

namespace tarnwick {

RegionRuntime::RegionRuntime(std::string_view buildRegion, EnvLookup env) : env_(std::move(env)) {
    Publish(LoadConfigForRegion(buildRegion, env_));
}

void initializeRuntimeRegion(RegionRuntime& runtime, Storage& storage, const HttpClientFactory& httpClients,
                             std::string_view buildRegion) {
    auto saved = storage.LoadPreferredRegion();
    PreferredRegion preference;
    // A read error is logged and treated like having no saved preference.
    if (!saved) {
        logf("[REGION] Failed to read saved region: {}", saved.errorText());
    } else {
        preference = *saved;
    }

    if (preference.found && (preference.region == "eu" || preference.region == "ru")) {
        Config config = LoadConfigForRegion(preference.region, runtime.env());
        applyInitialAPIEndpoint(config, httpClients);
        runtime.Publish(std::move(config));
        logf("[REGION] Using saved region {}", preference.region);
        return;
    }

    auto persistAuto = [&] {
        // Writes "auto" only when nothing was saved, so an existing value, including one this code
        // does not recognize, is left as is.
        if (preference.found) return;
        if (auto stored = storage.SavePreferredRegion("auto"); !stored) {
            logf("[REGION] Failed to persist auto preference: {}", stored.errorText());
        }
    };

    // Discovery uses its own 5-second timeout; the endpoint probes afterwards use a client with
    // default options.
    auto client = httpClients(HttpClientOptions{kRegionDiscoveryTimeout, {}});
    auto discovered = discoverRuntimeRegion(*client, runtime.env());
    if (discovered) {
        Config config = LoadConfigForRegion(discovered->Region, runtime.env());
        applyInitialAPIEndpoint(config, httpClients);
        runtime.Publish(std::move(config));
        persistAuto();
        logf("[REGION] Backend selected region={} country={} preference=auto", discovered->Region,
             discovered->CountryCode);
        return;
    }

    // Any build region other than "eu" falls back to "ru".
    std::string fallback = normalizeRegion(buildRegion);
    Config config = LoadConfigForRegion(fallback, runtime.env());
    applyInitialAPIEndpoint(config, httpClients);
    runtime.Publish(std::move(config));
    persistAuto();
    logf("[REGION] Auto-detection failed, using build fallback {}: {}", fallback, discovered.errorText());
}

}  // namespace tarnwick
