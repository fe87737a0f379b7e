// The API health monitor inside App, against tarnwickd switched between healthy and failing.

#include "support/app_fixture.h"
#include "support/recording_shell.h"
#include "support/tarnwickd.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

std::string portOf(const std::string& url) { return url.substr(url.rfind(':') + 1); }

TEST(APIHealthAgainstTarnwickd, FailoverMaintenanceRecoveryAndRegionSwitch) {
    testing::Tarnwickd service;
    std::string primary = service.api(0);
    std::string backup = service.api(1);
    testing::AppFixture fixture({{"API_BASE_URLS_RU", primary + "," + backup},
                                 {"API_BASE_URLS_EU", primary},
                                 // The counterpart's listener stands for "the internet is there".
                                 {"TARNWICK_INTERNET_CHECK_TARGETS", "127.0.0.1:" + portOf(primary)}},
                                service.clientFactory());
    fixture.env.healthTimings.checkInterval = 24h;  // only the first check and the ones asked for
    auto app = fixture.newApp();
    EXPECT_EQ(app->GetAPIHealthStatus().Status, "unknown");
    EXPECT_EQ(app->GetAPIHealthStatus().Message, "The service check has not started yet");

    testing::RecordingShell shell;
    auto healthEvents = [&] { return shell.eventsNamed("api:health"); };
    service.inject({{"path", "/api/v1/ping"}, {"listener", 0}, {"status", 503}});
    app->startup(shell);

    // The primary fails: the monitor moves the application to the backup and reports it online.
    ASSERT_TRUE(waitUntil([&] { return healthEvents().size() == 1; }));
    EXPECT_EQ(healthEvents()[0].second["status"], "online");
    EXPECT_EQ(healthEvents()[0].second["message"], "Service is available");
    EXPECT_EQ(app->region().CurrentConfig()->APIBaseURL, backup);
    ASSERT_EQ(shell.eventsNamed("app:region-changed").size(), 1u);
    EXPECT_EQ(shell.eventsNamed("app:region-changed")[0].second["apiBaseUrl"], backup);

    // The backup fails too and there is nothing after it; the internet answers: maintenance.
    service.inject({{"path", "/api/v1/ping"}, {"listener", 1}, {"status", 503}});
    app->ManualCheckAPIHealth();
    ASSERT_TRUE(waitUntil([&] { return healthEvents().size() == 2; }));
    EXPECT_EQ(healthEvents()[1].second["status"], "maintenance");
    EXPECT_EQ(healthEvents()[1].second["hasInternet"], true);
    EXPECT_EQ(app->region().CurrentConfig()->APIBaseURL, backup);

    // Healthy again: recovery on the same endpoint (no return to the primary while the process runs).
    service.clearFaults();
    app->ManualCheckAPIHealth();
    ASSERT_TRUE(waitUntil([&] { return healthEvents().size() == 3; }));
    EXPECT_EQ(healthEvents()[2].second["status"], "online");
    EXPECT_EQ(app->GetAPIHealthStatus().Status, "online");
    EXPECT_EQ(app->region().CurrentConfig()->APIBaseURL, backup);

    // A region switch hands the monitor the new endpoint; its first result is announced again.
    auto switched = app->SetAppRegion("eu");
    ASSERT_TRUE(switched) << switched.errorText();
    ASSERT_TRUE(waitUntil([&] { return healthEvents().size() == 4; }));
    EXPECT_EQ(healthEvents()[3].second["status"], "online");

    app->shutdown();
}

TEST(APIHealthAgainstTarnwickd, NoNetworkMeansOffline) {
    testing::Tarnwickd service;
    testing::AppFixture fixture({{"API_BASE_URLS_RU", service.api(0)},
                                 {"TARNWICK_INTERNET_CHECK_TARGETS", "127.0.0.1:9,[::1]:9"}},
                                service.clientFactory());
    fixture.env.healthTimings.checkInterval = 24h;
    fixture.system->language = "pl_PL";
    auto app = fixture.newApp();
    service.inject({{"path", "/api/v1/ping"}, {"status", 502}});
    testing::RecordingShell shell;
    app->startup(shell);
    ASSERT_TRUE(waitUntil([&] { return shell.eventsNamed("api:health").size() == 1; }));
    auto event = shell.eventsNamed("api:health")[0].second;
    EXPECT_EQ(event["status"], "offline");
    EXPECT_EQ(event["hasInternet"], false);
    EXPECT_EQ(event["message"], "Brak połączenia z internetem");
    app->shutdown();
}

}  // namespace
}  // namespace tarnwick
