/*
 * Checks how a region's Config is built: the environment map given to fixedEnvironment overrides
 * the built-in endpoint lists, region and preference strings are normalised, and links, purchase
 * links, locales and the update-check URL are resolved from the loaded config. A parameterised
 * suite covers which endpoint source takes precedence, and plain tests each load one Config and
 * query it.
 */
#include "core/build_settings.h"
#include "core/config/config.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// One row of the endpoint table: the region string handed to the loader, the fake environment, and
// the API list and web base expected back. The name becomes the generated test name through the
// lambda at the end of the instantiation.
struct OverrideCase {
    const char* name;
    const char* region;
    Env env;
    std::vector<std::string> expectedURLs;
    std::string expectedWeb;
};

// gtest calls this to print a failing parameter. OverrideCase has no stream operator, so without
// it the report would be a raw byte dump of the struct.
void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.name; }

class ConfigOverrides : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(ConfigOverrides, EnvironmentDecidesTheEndpointList) {
    const auto& c = GetParam();
    Config config = LoadConfigForRegion(c.region, fixedEnvironment(c.env));
    EXPECT_EQ(config.APIBaseURLs, c.expectedURLs);
    // APIBaseURL must mirror the first list entry, or be empty for an empty list. No case here has
    // an empty list, so only the front-entry branch runs.
    EXPECT_EQ(config.APIBaseURL, c.expectedURLs.empty() ? "" : c.expectedURLs.front());
    EXPECT_EQ(config.WebBaseURL, c.expectedWeb);
}

// In region_list, items are trimmed and trailing slashes dropped. The first and third items then
// collapse into one entry and the two empty pieces vanish, which leaves two entries in first-seen
// order. An unrecognised region such as "us" gets the ru tables.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigOverrides,
    ::testing::Values(
        OverrideCase{"builtin", "eu", {}, {build::EuApiPrimary, build::EuApiSecondary}, build::EuWebBase},
        OverrideCase{"region_list", "eu",
                     {{"API_BASE_URLS_EU", " https://a.test/ , https://b.test//,https://a.test,, "}},
                     {"https://a.test", "https://b.test"}, build::EuWebBase},
        // The other region's list does not apply.
        OverrideCase{"other_region_list", "ru", {{"API_BASE_URLS_EU", "https://a.test"}},
                     {build::RuApiPrimary, build::RuApiSecondary}, build::RuWebBase},
        // A single URL beats both the built-in list and the region's list.
        OverrideCase{"single_wins", "ru",
                     {{"API_BASE_URLS_RU", "https://a.test,https://b.test"}, {"API_BASE_URL", " https://one.test/ "}},
                     {"https://one.test"}, build::RuWebBase},
        OverrideCase{"web", "eu", {{"WEB_BASE_URL", "https://web.test///"}},
                     {build::EuApiPrimary, build::EuApiSecondary}, "https://web.test"},
        OverrideCase{"unknown_region_is_ru", "us", {}, {build::RuApiPrimary, build::RuApiSecondary}, build::RuWebBase}),
    [](const auto& info) { return std::string(info.param.name); });

// The region is trimmed and lower-cased before a table is chosen. The two tables differ in the
// update-check app slug and in locale order, and in each the default locale is the first one
// listed.
TEST(Config, RegionTables) {
    Config eu = LoadConfigForRegion(" EU ", fixedEnvironment({}));
    EXPECT_EQ(eu.Region, "eu");
    EXPECT_EQ(eu.ProxiesListPath, "/api/v1/proxy-categories/eu/proxies");
    EXPECT_EQ(eu.PortProbePath, "/api/v1/probe-regions/eu/port-probes");
    EXPECT_EQ(eu.UpdateCheckPath, "/api/v1/apps/tarnwicknetgui/check-update");
    EXPECT_EQ(eu.AvailableLocales, (std::vector<std::string>{"en", "de", "pl", "ru"}));
    EXPECT_EQ(eu.DefaultLocale, "en");

    Config ru = LoadConfigForRegion("ru", fixedEnvironment({}));
    EXPECT_EQ(ru.UpdateCheckPath, "/api/v1/apps/brightforgegui/check-update");
    EXPECT_EQ(ru.AvailableLocales, (std::vector<std::string>{"ru", "en", "de", "pl"}));
    EXPECT_EQ(ru.DefaultLocale, "ru");
}

// normalizeRegion maps unsupported input to "ru", while the preference variant maps it to "auto".
// "auto" is a valid preference but not a valid region. The URL list drops blank items and the
// duplicate left after trimming, so five inputs give two.
TEST(Config, Normalisation) {
    EXPECT_EQ(normalizeRegion(" EU "), "eu");
    EXPECT_EQ(normalizeRegion("us"), "ru");
    EXPECT_TRUE(isSupportedRegion("Ru"));
    EXPECT_FALSE(isSupportedRegion("auto"));
    EXPECT_EQ(normalizeRegionPreference(" Auto "), "auto");
    EXPECT_EQ(normalizeRegionPreference("us"), "auto");
    EXPECT_TRUE(isSupportedRegionPreference("AUTO"));
    EXPECT_FALSE(isSupportedRegionPreference("us"));
    EXPECT_EQ(trimTrailingSlash("  https://x.test/// "), "https://x.test");
    EXPECT_EQ(normalizeAPIBaseURLs({" https://a.test/ ", "https://a.test", "", "  ", "https://b.test"}),
              (std::vector<std::string>{"https://a.test", "https://b.test"}));
}

// ResolveWebURL joins a relative path to WebBaseURL with exactly one slash, leading slash or not.
// It returns an absolute URL unchanged and returns the bare base for blank input.
TEST(Config, LinksResolveAgainstTheWebSite) {
    Config config = LoadConfigForRegion("eu", fixedEnvironment({{"WEB_BASE_URL", "https://web.test"}}));
    EXPECT_EQ(config.ResolveWebURL("guides"), "https://web.test/guides");
    EXPECT_EQ(config.ResolveWebURL("/guides"), "https://web.test/guides");
    EXPECT_EQ(config.ResolveWebURL("  "), "https://web.test");
    EXPECT_EQ(config.ResolveWebURL("http://other.test/x"), "http://other.test/x");
    EXPECT_EQ(config.GetHelpURL(), "https://web.test/guides");

    // The chat link goes through the same resolution, so a relative value gains the web base and
    // an empty one yields the base alone.
    config.TelegramURL = "chat";
    EXPECT_EQ(config.GetTelegramURL(), "https://web.test/chat");
    config.TelegramURL = "";
    EXPECT_EQ(config.GetTelegramURL(), "https://web.test");

    // The plan name is trimmed and lower-cased. The built-in link appends the plan's item id and a
    // language tag built from the "en" locale.
    EXPECT_EQ(config.GetPurchaseLink(" PRO "), std::string(build::PaymentPage) + "?id_d=" + build::PlanItemPro + "&lang=en-EN");
    EXPECT_FALSE(config.GetPurchaseLink("promax").empty());
    EXPECT_EQ(config.GetPurchaseLink("promax"), config.GetPurchaseLink("promaxgame"));  // the service's slug
    EXPECT_EQ(config.GetPurchaseLink("free"), "");
    EXPECT_EQ(config.GetPurchaseLink(""), "");
    // An entry in PurchaseLinks takes priority over the built-in payment page, and a relative
    // value is resolved against the web base.
    config.PurchaseLinks["pro"] = "/pay/pro";
    EXPECT_EQ(config.GetPurchaseLink("pro"), "https://web.test/pay/pro");
}

// NormalizeLocale trims and lower-cases its input and falls back to DefaultLocale for unsupported
// or empty values. The update-check URL puts its query parameters in alphabetical order and
// lower-cases the language, so "PL" becomes "pl".
TEST(Config, LocalesAndUpdateCheck) {
    Config eu = LoadConfigForRegion("eu", fixedEnvironment({{"API_BASE_URL", "https://api.test"}}));
    EXPECT_EQ(eu.NormalizeLocale(" DE "), "de");
    EXPECT_EQ(eu.NormalizeLocale("fr"), "en");
    EXPECT_EQ(eu.NormalizeLocale(""), "en");
    EXPECT_EQ(eu.GetUpdateCheckURL("1.4.2", "linux", "amd64", "PL"),
              "https://api.test/api/v1/apps/tarnwicknetgui/check-update?arch=amd64&currentVersion=1.4.2&language=pl"
              "&platform=linux");
}

}  // namespace
}  // namespace tarnwick
