/*
 * Tests how the client finds its region and its API base URL over HTTP, using a fake client whose
 * responses are registered per URL and whose requests are inspected afterwards. discoverRegion
 * fetches one URL and normalises the answer. runtimeRegionDiscoveryURLs builds the URL list from
 * the environment or from built-in endpoints, and discoverRuntimeRegion walks that list. The
 * endpoint selectors probe base URLs through probeAPIEndpoint, and the failures along the way are
 * checked in captured log lines.
 */
#include "core/config/api_endpoint_failover.h"
#include "core/config/region_discovery.h"
#include "core/build_settings.h"
#include "support/fake_http_client.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using testing::FakeHttpClient;

// Region comes back in lower case, and the country code is trimmed and put in upper case. The
// request carries the discovery timeout and a User-Agent naming the app version.
TEST(RegionDiscovery, NormalisesRegionAndCountry) {
    FakeHttpClient http;
    http.respond("https://d.test/r", 200, R"({"region":"EU","countryCode":" de ","defaultLocale":"en"})");
    auto result = discoverRegion(http, "https://d.test/r");
    ASSERT_TRUE(result) << result.errorText();
    EXPECT_EQ(result->Region, "eu");
    EXPECT_EQ(result->CountryCode, "DE");
    auto request = http.requests().front();
    EXPECT_EQ(request.timeout, kRegionDiscoveryTimeout);
    EXPECT_NE(std::find(request.headers.begin(), request.headers.end(),
                        std::pair<std::string, std::string>{"User-Agent", std::string("Tarnwick/") + build::AppVersion}),
              request.headers.end());
}

// "us" parses but is not a supported region. A non-200 status, unparsable text and a wrong field
// type each get their own message, transport errors are prefixed, and a blank URL is rejected.
TEST(RegionDiscovery, ErrorsNameTheCause) {
    FakeHttpClient http;
    http.respond("https://d.test/us", 200, R"({"region":"us"})");
    http.respond("https://d.test/500", 500);
    http.respond("https://d.test/bad", 200, "{not json");
    http.respond("https://d.test/type", 200, R"({"region": 5})");
    http.fail("https://d.test/down", "connection refused");

    EXPECT_EQ(discoverRegion(http, "https://d.test/us").errorText(), "region discovery returned unsupported region \"us\"");
    EXPECT_EQ(discoverRegion(http, "https://d.test/500").errorText(), "region discovery returned status 500");
    EXPECT_TRUE(discoverRegion(http, "https://d.test/bad").errorText().starts_with("decode region discovery response: "));
    EXPECT_TRUE(discoverRegion(http, "https://d.test/type").errorText().starts_with("decode region discovery response: "));
    EXPECT_EQ(discoverRegion(http, "https://d.test/down").errorText(), "request region discovery: connection refused");
    EXPECT_EQ(discoverRegion(http, " ").errorText(), "region discovery URL is empty");
}

// A single REGION_DISCOVERY_URL wins over the list. Entries lose their spaces and trailing
// slashes, and duplicates are dropped, keeping the first. With neither variable set, two built-in
// URLs are used.
TEST(RegionDiscovery, UrlListFromEnvironment) {
    EXPECT_EQ(runtimeRegionDiscoveryURLs(fixedEnvironment({{"REGION_DISCOVERY_URL", " https://one.test/ "},
                                                           {"REGION_DISCOVERY_URLS", "https://a.test"}})),
              std::vector<std::string>{"https://one.test"});
    EXPECT_EQ(runtimeRegionDiscoveryURLs(fixedEnvironment({{"REGION_DISCOVERY_URLS", "https://a.test/,https://b.test,https://a.test"}})),
              (std::vector<std::string>{"https://a.test", "https://b.test"}));
    auto builtIn = runtimeRegionDiscoveryURLs(fixedEnvironment({}));
    ASSERT_EQ(builtIn.size(), 2u);
    EXPECT_EQ(builtIn[0], trimTrailingSlash(build::RuApiPrimary) + "/api/v1/client-region");
}

// No response is registered for a.test, and the log shows its request failing; discovery logs that
// and goes on to b.test. When every URL fails, the last error is wrapped.
TEST(RegionDiscovery, TriesEachUrlAndWrapsTheLastError) {
    FakeHttpClient http;
    http.respond("https://b.test", 200, R"({"region":"ru","countryCode":"ru"})");
    testing::LogCapture log;
    auto found = discoverRuntimeRegion(http, fixedEnvironment({{"REGION_DISCOVERY_URLS", "https://a.test,https://b.test"}}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->CountryCode, "RU");
    EXPECT_TRUE(log.contains("[REGION] Discovery endpoint unavailable: https://a.test: request region discovery: "));

    auto failed = discoverRuntimeRegion(http, fixedEnvironment({{"REGION_DISCOVERY_URLS", "https://x.test"}}));
    EXPECT_TRUE(failed.errorText().starts_with("all region discovery endpoints failed: request region discovery: "));
}

// Each base URL is probed at /api/v1/ping, and the first that answers 200 is chosen. If none does,
// the first URL comes back with found false, and blank entries yield an empty URL.
TEST(EndpointSelection, FirstReachableOrPrimary) {
    FakeHttpClient http;
    http.respond("https://b.test/api/v1/ping", 200);
    http.respond("https://c.test/api/v1/ping", 503);

    auto selection = selectInitialAPIEndpoint(http, {"https://a.test/", "https://b.test", "https://c.test"});
    EXPECT_EQ(selection.url, "https://b.test");
    EXPECT_TRUE(selection.found);

    testing::LogCapture log;
    auto none = selectInitialAPIEndpoint(http, {"https://c.test", "https://a.test"});
    EXPECT_EQ(none.url, "https://c.test");
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(log.contains("[API FAILOVER] Endpoint unavailable during selection: https://c.test: ping returned status 503"));

    EXPECT_EQ(selectInitialAPIEndpoint(http, {" ", ""}).url, "");
}

// The current URL is matched ignoring case and a trailing slash, and only the entries after it are
// probed.
TEST(EndpointSelection, NextEndpointOnlyAfterTheCurrentOne) {
    FakeHttpClient http;
    http.respond("https://a.test/api/v1/ping", 200);
    http.respond("https://c.test/api/v1/ping", 200);
    std::vector<std::string> list = {"https://a.test", "https://b.test", "https://c.test"};

    EXPECT_EQ(selectNextAPIEndpoint(http, list, "HTTPS://B.TEST/"), "https://c.test");
    // No wrap-around to the start of the list.
    EXPECT_EQ(selectNextAPIEndpoint(http, list, "https://c.test"), std::nullopt);
    // An unknown current URL probes nothing.
    auto before = http.requests().size();
    EXPECT_EQ(selectNextAPIEndpoint(http, list, "https://z.test"), std::nullopt);
    EXPECT_EQ(http.requests().size(), before);
}

// The probe removes the trailing slash before adding the ping path.
TEST(EndpointSelection, ProbeSendsTheHeadersAndBoundsTheTime) {
    FakeHttpClient http;
    http.respond("https://a.test/api/v1/ping", 200);
    ASSERT_TRUE(probeAPIEndpoint(http, "https://a.test/"));
    auto request = http.requests().front();
    EXPECT_EQ(request.timeout, kEndpointProbeTimeout);
    EXPECT_NE(std::find(request.headers.begin(), request.headers.end(),
                        std::pair<std::string, std::string>{"Accept", "application/json"}),
              request.headers.end());
    EXPECT_EQ(probeAPIEndpoint(http, "  ").errorText(), "API base URL is empty");
}

}  // namespace
}  // namespace tarnwick
