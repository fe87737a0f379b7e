/*
 * Builds the region configuration: a built-in record for "eu" or "ru" with the environment's
 * overrides applied on top, plus helpers that turn relative paths into absolute links on the web
 * base URL. Region and preference strings are trimmed and lower-cased before comparison. Anything
 * unrecognized falls back to "ru" for a region and to "auto" for a preference.
 */
#include "core/config/config.h"

#include "core/build_settings.h"
#include "core/text.h"

#include <algorithm>

namespace tarnwick {

namespace {

bool isAbsoluteURL(std::string_view value) {
    return text::startsWith(value, "http://") || text::startsWith(value, "https://");
}

// Example: item "X" with lang "en-EN" gives the payment page followed by "?id_d=X&lang=en-EN";
// neither value is percent-encoded.
std::string purchaseLink(std::string_view item, std::string_view lang) {
    return std::string(build::PaymentPage) + "?id_d=" + std::string(item) + "&lang=" + std::string(lang);
}

// The service's own slugs name the top plan "promax"; the provider sells it as "promaxgame".
std::map<std::string, std::string> purchaseLinks(std::string_view lang) {
    std::string top = purchaseLink(build::PlanItemProMaxGame, lang);
    return {{"pro", purchaseLink(build::PlanItemPro, lang)}, {"promaxgame", top}, {"promax", top}};
}

std::string encodeQueryValue(std::string_view value) { return text::percentEncode(value, true); }

}  // namespace

std::string normalizeRegion(std::string_view region) {
    // Empty, misspelled and unknown regions all become "ru"; use isSupportedRegion to tell a real
    // "ru" apart from a fallback.
    return text::toLower(text::trim(region)) == "eu" ? "eu" : "ru";
}

bool isSupportedRegion(std::string_view region) {
    auto r = text::toLower(text::trim(region));
    return r == "eu" || r == "ru";
}

std::string normalizeRegionPreference(std::string_view preference) {
    auto p = text::toLower(text::trim(preference));
    return (p == "eu" || p == "ru") ? p : "auto";
}

bool isSupportedRegionPreference(std::string_view preference) {
    auto p = text::toLower(text::trim(preference));
    return p == "eu" || p == "ru" || p == "auto";
}

std::string trimTrailingSlash(std::string_view url) {
    std::string out = text::trim(url);
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

std::vector<std::string> normalizeAPIBaseURLs(const std::vector<std::string>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls) {
        std::string normalized = trimTrailingSlash(url);
        // Duplicates are compared exactly, after trimming; the first occurrence keeps its place in
        // the list.
        if (normalized.empty() || std::find(out.begin(), out.end(), normalized) != out.end()) continue;
        out.push_back(std::move(normalized));
    }
    return out;
}

Config getRegionConfig(std::string_view region) {
    Config config;
    if (normalizeRegion(region) == "eu") {
        config.Region = "eu";
        config.APIBaseURL = build::EuApiPrimary;
        config.APIBaseURLs = {build::EuApiPrimary, build::EuApiSecondary};
        config.WebBaseURL = build::EuWebBase;
        config.UpdateCheckPath = "/api/v1/apps/tarnwicknetgui/check-update";
        config.ProxiesListPath = "/api/v1/proxy-categories/eu/proxies";
        config.PortProbePath = "/api/v1/probe-regions/eu/port-probes";
        config.AvailableLocales = {"en", "de", "pl", "ru"};
        config.DefaultLocale = "en";
        config.PurchaseLinks = purchaseLinks("en-EN");
    } else {
        config.Region = "ru";
        config.APIBaseURL = build::RuApiPrimary;
        config.APIBaseURLs = {build::RuApiPrimary, build::RuApiSecondary};
        config.WebBaseURL = build::RuWebBase;
        config.UpdateCheckPath = "/api/v1/apps/brightforgegui/check-update";
        config.ProxiesListPath = "/api/v1/proxy-categories/ru/proxies";
        config.PortProbePath = "/api/v1/probe-regions/ru/port-probes";
        config.AvailableLocales = {"ru", "en", "de", "pl"};
        config.DefaultLocale = "ru";
        config.PurchaseLinks = purchaseLinks("ru-RU");
    }
    config.TelegramURL = build::CommunityURL;
    config.HelpURL = "/guides";
    return config;
}

Config LoadConfigForRegion(std::string_view region, const EnvLookup& env) {
    Config builtIn = getRegionConfig(region);
    Config config = builtIn;

    std::vector<std::string> urls = normalizeAPIBaseURLs(builtIn.APIBaseURLs);
    if (urls.empty()) urls = normalizeAPIBaseURLs({builtIn.APIBaseURL});

    // The variable name uses the upper-cased region, e.g. "API_BASE_URLS_EU". When set, it
    // replaces the built-in list entirely; if every entry is blank, the list ends up empty.
    std::string regionList = text::trim(env("API_BASE_URLS_" + text::toUpper(builtIn.Region)));
    if (!regionList.empty()) urls = normalizeAPIBaseURLs(text::split(regionList, ','));

    std::string single = trimTrailingSlash(env("API_BASE_URL"));
    // API_BASE_URL wins over both lists and leaves a single endpoint, so failover has nothing to
    // switch to.
    if (!single.empty()) urls = {single};

    // An empty list leaves APIBaseURL empty rather than keeping the built-in primary.
    config.APIBaseURL = urls.empty() ? std::string() : urls.front();
    config.APIBaseURLs = urls;

    std::string web = trimTrailingSlash(env("WEB_BASE_URL"));
    config.WebBaseURL = web.empty() ? trimTrailingSlash(builtIn.WebBaseURL) : web;
    return config;
}

std::string Config::NormalizeLocale(std::string_view locale) const {
    std::string normalized = text::toLower(text::trim(locale));
    if (normalized.empty()) return DefaultLocale;
    for (const auto& available : AvailableLocales) {
        // Returns the lower-cased input, not the list's own spelling; in the built-in lists both
        // are lower case.
        if (text::equalsIgnoreCase(available, normalized)) return normalized;
    }
    return DefaultLocale;
}

std::string Config::GetUpdateCheckURL(std::string_view currentVersion, std::string_view platform,
                                      std::string_view arch, std::string_view language) const {
    // Keys in sorted order, as the standard query encoding writes them.
    return APIBaseURL + UpdateCheckPath + "?arch=" + encodeQueryValue(arch) +
           "&currentVersion=" + encodeQueryValue(currentVersion) +
           "&language=" + encodeQueryValue(NormalizeLocale(language)) + "&platform=" + encodeQueryValue(platform);
}

std::string Config::ResolveWebURL(std::string_view path) const {
    std::string trimmed = text::trim(path);
    if (trimmed.empty()) return WebBaseURL;
    if (isAbsoluteURL(trimmed)) return trimmed;
    // Example: "guides" and "/guides" both become WebBaseURL + "/guides"; absolute http(s) links
    // pass through unchanged.
    if (trimmed.front() == '/') return WebBaseURL + trimmed;
    return WebBaseURL + "/" + trimmed;
}

std::string Config::GetTelegramURL() const {
    std::string trimmed = text::trim(TelegramURL);
    // An empty Telegram URL falls back to the site root rather than giving an empty link.
    if (trimmed.empty()) return WebBaseURL;
    if (isAbsoluteURL(trimmed)) return trimmed;
    return ResolveWebURL(trimmed);
}

std::string Config::GetHelpURL() const { return ResolveWebURL(text::trim(HelpURL)); }

std::string Config::GetPurchaseLink(std::string_view plan) const {
    // Plan names are matched in lower case, so " Pro " finds "pro"; an unknown or empty plan gives
    // an empty string.
    std::string id = text::toLower(text::trim(plan));
    if (id.empty()) return {};
    auto it = PurchaseLinks.find(id);
    if (it == PurchaseLinks.end()) return {};
    std::string link = text::trim(it->second);
    // Relative links are resolved against the web base URL like any other path.
    if (isAbsoluteURL(link)) return link;
    return ResolveWebURL(link);
}

}  // namespace tarnwick
