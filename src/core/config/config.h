#pragma once
// The region's configuration record: API endpoints, web site, paths, locales and purchase links. A published
// Config is never changed; every change publishes a new one (see RegionRuntime).

#include "core/environment.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct Config {
    std::string Region;
    std::string APIBaseURL;
    std::vector<std::string> APIBaseURLs;
    std::string WebBaseURL;
    std::string UpdateCheckPath;
    std::string ProxiesListPath;
    std::string PortProbePath;
    std::vector<std::string> AvailableLocales;
    std::string DefaultLocale;
    std::string TelegramURL;
    std::string HelpURL;
    std::map<std::string, std::string> PurchaseLinks;

    std::string NormalizeLocale(std::string_view locale) const;
    std::string GetUpdateCheckURL(std::string_view currentVersion, std::string_view platform, std::string_view arch,
                                  std::string_view language) const;
    std::string ResolveWebURL(std::string_view path) const;
    std::string GetTelegramURL() const;
    std::string GetHelpURL() const;
    std::string GetPurchaseLink(std::string_view plan) const;
};

std::string normalizeRegion(std::string_view region);
bool isSupportedRegion(std::string_view region);
std::string normalizeRegionPreference(std::string_view preference);
bool isSupportedRegionPreference(std::string_view preference);
std::string trimTrailingSlash(std::string_view url);
std::vector<std::string> normalizeAPIBaseURLs(const std::vector<std::string>& urls);

// The built-in record of a region; any region other than "eu" gives "ru".
Config getRegionConfig(std::string_view region);

// The built-in region with the environment's overrides ("API_BASE_URLS_<REGION>", "API_BASE_URL", "WEB_BASE_URL").
Config LoadConfigForRegion(std::string_view region, const EnvLookup& env);

}  // namespace tarnwick
