/*
 * Exposes the published regional config and changes it while the app runs. The getters read
 * env_.region->CurrentConfig() without taking mu_. SetAppRegion resolves the preference, doing
 * network discovery for "auto", and builds and probes a Config before taking the lock. Under mu_
 * it then saves the preference, publishes the config and points auth and health at the new API
 * base. applyAPIFailover replaces only APIBaseURL in the current config, and only while a failure
 * report still matches it; it and SetAppRegion both emit app:region-changed.
 */
#include "app/app.h"
#include "core/config/api_endpoint_failover.h"
#include "core/config/region_discovery.h"
#include "core/log.h"
#include "core/text.h"

namespace tarnwick {

std::string App::GetAppRegion() const { return env_.region->CurrentConfig()->Region; }

std::vector<std::string> App::GetAvailableLocales() const { return env_.region->CurrentConfig()->AvailableLocales; }

std::string App::GetDefaultLocale() const { return env_.region->CurrentConfig()->DefaultLocale; }

std::string App::GetTelegramURL() const { return env_.region->CurrentConfig()->GetTelegramURL(); }

std::string App::GetHelpURL() const { return env_.region->CurrentConfig()->GetHelpURL(); }

std::string App::GetPurchaseLink(std::string_view plan) const {
    // Returns an empty link when the build turns off external purchase links.
    if (!currentBuildCapabilities().ExternalPurchaseLinks) return {};
    return env_.region->CurrentConfig()->GetPurchaseLink(plan);
}

Result<RegionChange> App::SetAppRegion(std::string_view requested) {
    if (!isSupportedRegionPreference(requested)) return errorf("unsupported region {}", text::quote(requested));
    std::string preference = normalizeRegionPreference(requested);

    std::string region = preference;
    std::string countryCode;
    // Only "auto" fills countryCode; an explicit region leaves it empty.
    if (preference == "auto") {
        auto client = env_.httpClients(HttpClientOptions{kRegionDiscoveryTimeout, {}});
        auto discovered = discoverRuntimeRegion(*client, env_.region->env());
        if (!discovered) return wrapError("auto-detect region", discovered.error());
        region = discovered->Region;
        countryCode = discovered->CountryCode;
    }

    // Probing happens before the lock: it may take seconds per endpoint.
    Config config = LoadConfigForRegion(region, env_.region->env());
    applyInitialAPIEndpoint(config, env_.httpClients);

    std::unique_lock lock(mu_);
    // If saving fails, the new config is never published and the old one stays in force.
    if (auto saved = storage_->SavePreferredRegion(preference); !saved) {
        return wrapError("save region preference", saved.error());
    }
    // The fields are copied before config is moved into Publish.
    std::string apiBaseURL = config.APIBaseURL;
    std::string configRegion = config.Region;
    env_.region->Publish(std::move(config));
    auth_->SetBaseURL(apiBaseURL);
    if (auto health = healthService()) health->SetBaseURL(apiBaseURL);

    RegionChange change{preference, configRegion, countryCode, apiBaseURL};
    events_.emitEvent("app:region-changed", encodeRecord(change));
    logf("[REGION] Runtime region changed preference={} region={} country={} api={}", change.Preference, change.Region,
         change.CountryCode, change.APIBaseURL);
    return change;
}

// Compares trimmed URLs, so "a/" matches "a". Returns false when either URL is empty, when the
// current base is no longer the failed one (the switch was already made), when the new URL equals
// the failed one, or when the new URL is not in APIBaseURLs.
bool App::applyAPIFailover(std::string_view failedURL, std::string_view newURL, const Config* expected) {
    std::string failed = trimTrailingSlash(failedURL);
    std::string next = trimTrailingSlash(newURL);
    if (failed.empty() || next.empty()) return false;

    std::string region;
    {
        std::unique_lock lock(mu_);
        auto current = env_.region->CurrentConfig();
        if (!current || current->APIBaseURL != failed || next == failed) return false;
        // Pointer identity rejects the switch if a different config has been published since the
        // failing request began.
        if (expected && current.get() != expected) return false;
        bool listed = std::any_of(current->APIBaseURLs.begin(), current->APIBaseURLs.end(),
                                  [&](const std::string& url) { return trimTrailingSlash(url) == next; });
        if (!listed) return false;
        Config updated = *current;
        updated.APIBaseURL = next;
        region = updated.Region;
        env_.region->Publish(std::move(updated));
        auth_->SetBaseURL(next);
    }

    std::string preference = region;
    // The event carries the saved preference, falling back to the region, and an empty country
    // code.
    if (auto saved = storage_->LoadPreferredRegion(); saved && saved->found) preference = saved->region;
    events_.emitEvent("app:region-changed", encodeRecord(RegionChange{preference, region, "", next}));
    logf("[API FAILOVER] Runtime endpoint changed region={} api={}", region, next);
    return true;
}

}  // namespace tarnwick
