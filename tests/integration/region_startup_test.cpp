// Region and endpoint choice against a real tarnwickd on loopback.

#include "core/config/api_endpoint_failover.h"
#include "core/config/region_runtime.h"
#include "core/curl_http_client.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/tarnwickd.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using testing::AppFixture;
using testing::Tarnwickd;

// Linear search for an exact string match; an empty list gives false.
bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The injected rule makes listener 0 answer 503 on the ping path, so the first candidate fails its
// probe and the selection is expected to land on the second. The last two checks show that
// selectNextAPIEndpoint only looks past the given current URL: from api(0) it reaches api(1), and
// from the last entry it returns nullopt.
TEST(EndpointChoice, SkipsAFailingOrClosedPrimary) {
    Tarnwickd service;
    service.inject({{"path", "/api/v1/ping"}, {"listener", 0}, {"status", 503}});
    auto client = service.client();

    auto selection = selectInitialAPIEndpoint(*client, {service.api(0), service.api(1)});
    EXPECT_TRUE(selection.found);
    EXPECT_EQ(selection.url, service.api(1));

    // Nothing listens on port 1: a transport error, then the working endpoint.
    selection = selectInitialAPIEndpoint(*client, {"https://127.0.0.1:1", service.api(1)});
    EXPECT_EQ(selection.url, service.api(1));

    // The failover step after the failing primary finds the backup; after the backup there is nothing.
    EXPECT_EQ(selectNextAPIEndpoint(*client, {service.api(0), service.api(1)}, service.api(0)), service.api(1));
    EXPECT_EQ(selectNextAPIEndpoint(*client, {service.api(0), service.api(1)}, service.api(1)), std::nullopt);
}

// The client from makeCurlHttpClient has a 5 s timeout and is built differently from
// service.client(). Its probe must fail with error text that mentions a certificate, while the
// service's own client reaches the same URL. That ties the failure to certificate verification
// rather than to the endpoint being down.
TEST(EndpointChoice, ACertificateThatDoesNotVerifyIsUnreachable) {
    Tarnwickd service;
    auto untrusting = makeCurlHttpClient(HttpClientOptions{std::chrono::seconds(5), ""});
    auto probe = probeAPIEndpoint(*untrusting, service.api());
    ASSERT_FALSE(probe);
    EXPECT_NE(probe.errorText().find("certificate"), std::string::npos) << probe.errorText();
    EXPECT_TRUE(probeAPIEndpoint(*service.client(), service.api()));
}

// The constructor takes options so subclasses such as DiscoveredRegion can start the service
// differently. Each test gets a fresh service, and fixture() must be called after it is up,
// because it reads its URLs.
class RegionStartup : public ::testing::Test {
protected:
    explicit RegionStartup(testing::TarnwickdOptions options = {}) : service(options) {}

    // The EU list prefers api(0) and the RU list prefers api(1), so the chosen region shows in
    // which endpoint comes first. Discovery is served from listener 0.
    AppFixture fixture(std::map<std::string, std::string, std::less<>> extra = {}) {
        std::map<std::string, std::string, std::less<>> env = {
            {"API_BASE_URLS_EU", service.api(0) + "," + service.api(1)},
            {"API_BASE_URLS_RU", service.api(1) + "," + service.api(0)},
            {"REGION_DISCOVERY_URL", service.api(0) + "/api/v1/client-region"},
        };
        // insert_or_assign lets an entry in extra replace a default such as one region's list;
        // insert would silently keep the default.
        for (auto& [name, value] : extra) env.insert_or_assign(name, value);
        return AppFixture(env, service.clientFactory());
    }

    Tarnwickd service;
};

// A saved preference beats the build region "ru". The service's request log proves that the
// discovery path was never called.
TEST_F(RegionStartup, SavedRegionSkipsDiscovery) {
    auto f = fixture();
    ASSERT_TRUE(f.storage->SavePreferredRegion("eu"));
    testing::LogCapture log;
    initializeRuntimeRegion(*f.region, *f.storage, f.env.httpClients, "ru");
    EXPECT_EQ(f.region->CurrentConfig()->Region, "eu");
    EXPECT_EQ(f.region->CurrentConfig()->APIBaseURL, service.api(0));
    EXPECT_TRUE(log.contains("[REGION] Using saved region eu"));
    EXPECT_FALSE(contains(service.requestedPaths(), "/api/v1/client-region"));
}

class DiscoveredRegion : public RegionStartup {
protected:
    // The country is given as " de ", with spaces and in lower case, while the log line expected
    // below reads country=DE.
    DiscoveredRegion() : RegionStartup(testing::TarnwickdOptions{2, false, "ru", " de "}) {}
};

// With nothing saved, the service's answer sets the region. The stored preference is expected to
// be "auto", not the discovered "ru".
TEST_F(DiscoveredRegion, FirstStartAsksTheServiceAndRemembersAuto) {
    auto f = fixture();
    service.inject({{"path", "/api/v1/ping"}, {"listener", 1}, {"status", 500}});
    testing::LogCapture log;
    initializeRuntimeRegion(*f.region, *f.storage, f.env.httpClients, "eu");
    auto config = f.region->CurrentConfig();
    EXPECT_EQ(config->Region, "ru");
    // The ru list starts with the failing endpoint; the working one is chosen.
    EXPECT_EQ(config->APIBaseURL, service.api(0));
    EXPECT_TRUE(log.contains("[REGION] Backend selected region=ru country=DE preference=auto"));
    auto saved = f.storage->LoadPreferredRegion();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->found);
    EXPECT_EQ(saved->region, "auto");
}

// The log check stops after "decode region discovery response: ", so the decoder's own message is
// not fixed by this test. The preference is still saved as "auto" after the fallback.
TEST_F(RegionStartup, FailedDiscoveryFallsBackToTheBuildRegion) {
    auto f = fixture();
    service.inject({{"path", "/api/v1/client-region"}, {"malformed", true}});
    testing::LogCapture log;
    initializeRuntimeRegion(*f.region, *f.storage, f.env.httpClients, "eu");
    EXPECT_EQ(f.region->CurrentConfig()->Region, "eu");
    EXPECT_TRUE(log.contains("[REGION] Auto-detection failed, using build fallback eu: all region discovery endpoints "
                             "failed: decode region discovery response: "));
    EXPECT_EQ(f.storage->LoadPreferredRegion()->region, "auto");
}

TEST_F(RegionStartup, NoEndpointAnswersKeepsThePrimary) {
    // Nothing listens on ports 1 or 2, so every probe of the EU list fails. The config keeps the
    // first entry rather than ending up with no URL.
    auto f = fixture({{"API_BASE_URLS_EU", "https://127.0.0.1:1,https://127.0.0.1:2"}});
    ASSERT_TRUE(f.storage->SavePreferredRegion("eu"));
    testing::LogCapture log;
    initializeRuntimeRegion(*f.region, *f.storage, f.env.httpClients, "ru");
    EXPECT_EQ(f.region->CurrentConfig()->APIBaseURL, "https://127.0.0.1:1");
    EXPECT_TRUE(log.contains("[API FAILOVER] No API endpoint responded; keeping primary endpoint: https://127.0.0.1:1"));
}

TEST_F(RegionStartup, FailoverMovesTheApiClientToTheBackup) {
    auto f = fixture();
    ASSERT_TRUE(f.storage->SavePreferredRegion("eu"));
    initializeRuntimeRegion(*f.region, *f.storage, f.env.httpClients, "ru");
    // The health monitor checks once at start and then leaves the endpoint to this test.
    f.env.healthTimings.checkInterval = std::chrono::hours(24);
    auto app = f.newApp();
    testing::RecordingShell shell;
    app->startup(shell);
    // Polling for "online" proves that startup reached api(0) before the test forces a failover.
    ASSERT_TRUE(testing::waitUntil([&] { return app->GetAPIHealthStatus().Status == "online"; }));
    ASSERT_EQ(app->auth().BaseURL(), service.api(0));

    // The primary starts failing; the backup answers.
    service.inject({{"path", "/api/v1/ping"}, {"listener", 0}, {"status", 502}});
    auto config = f.region->CurrentConfig();
    auto next = selectNextAPIEndpoint(*service.client(), config->APIBaseURLs, config->APIBaseURL);
    ASSERT_EQ(next, service.api(1));
    ASSERT_TRUE(app->applyAPIFailover(service.api(0), *next));
    EXPECT_EQ(app->auth().BaseURL(), service.api(1));
    // Failover changes only the endpoint, so exactly one region-changed event is expected, and it
    // still carries the saved preference "eu" next to the new URL.
    auto events = shell.eventsNamed("app:region-changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().second["preference"], "eu");
    EXPECT_EQ(events.front().second["apiBaseUrl"], service.api(1));
    // Shuts the app down while the service and fixture it uses are still alive.
    app->shutdown();
}

}  // namespace
}  // namespace tarnwick
