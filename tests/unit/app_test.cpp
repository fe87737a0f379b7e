/*
 * Checks the application object that AppFixture builds: how the client purpose is chosen, the
 * client information and build capabilities it reports, what closing the window does, and how API
 * endpoint failover and region changes move the app's configuration. Each test gets a fresh app
 * from the fixture. Some also pass environment-style settings and a FakeHttpClient that answers
 * only the URLs given to respond. A RecordingShell passed to startup records window calls and
 * emitted events, and calls made before startup reach no shell. Stored settings and the region
 * preference live in the fixture's storage, so tests can edit or break those files directly.
 */
#include "app/app.h"
#include "connection/client_info.h"
#include "core/build_settings.h"
#include "support/app_fixture.h"
#include "support/fake_http_client.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using testing::AppFixture;
using testing::RecordingShell;

// Builds a status for a game running under the given process name; tests clear IsRunning or pass
// an empty name to get the cases that must be ignored.
GameStatusEvent running(std::string process) {
    GameStatusEvent status;
    status.IsRunning = true;
    status.ProcessName = std::move(process);
    return status;
}

// Traces the precedence. The first non-empty forwarded process name wins, so {"", "java", "java"}
// gives java even while RustDedicated runs. With no forwards, a running game with a non-empty
// process name wins. A stopped game or an empty name falls back to the selected game, and an empty
// selection gives custom.
TEST(ClientPurpose, ChoiceOrder) {
    struct Case {
        std::vector<std::string> forwards;
        std::optional<GameStatusEvent> game;
        std::string selected;
        std::string expected;
    };
    // A copy of a running status with IsRunning cleared, so only the flag differs from the case
    // that returns java.
    GameStatusEvent stopped = running("java");
    stopped.IsRunning = false;
    for (const auto& c : std::vector<Case>{
             {{}, std::nullopt, "minecraft", "minecraft"},
             {{}, std::nullopt, "", "custom"},
             {{"", "java", "java"}, running("RustDedicated"), "rust", "java"},
             {{"cs2", "java"}, std::nullopt, "", "cs2"},
             {{}, running("java"), "rust", "java"},
             {{}, stopped, "rust", "rust"},
             {{}, running(""), "valheim", "valheim"},
         }) {
        EXPECT_EQ(chooseClientPurpose(c.forwards, c.game, c.selected), c.expected);
    }
}

TEST(App, ClientInformationReportsThisPlatform) {
    AppFixture fixture;
    auto app = fixture.newApp();
    auto info = app->GetClientInfo();
    // client_purpose is minecraft here because nothing is forwarded, no game is running and
    // minecraft is the selection the app starts with.
    EXPECT_EQ(info, (std::map<std::string, std::string>{{"client_os", "linux"},
                                                        {"client_arch", "amd64"},
                                                        {"client_version", build::AppVersion},
                                                        {"client_type", "gui"},
                                                        {"client_purpose", "minecraft"},
                                                        {"client_name", "Tarnwick Client"},
                                                        {"client_os_version", "Test Linux 1 (kernel 6.1.0)"}}));
    // With no forwards and no game, clearing the selection gives custom; a running game's process
    // name then takes precedence over it.
    app->selection().select("");
    EXPECT_EQ(app->GetClientInfo()["client_purpose"], "custom");
    app->selection().setLastStatus(running("valheim_server.x86_64"));
    EXPECT_EQ(app->GetClientInfo()["client_purpose"], "valheim_server.x86_64");
}

TEST(App, BuildCapabilitiesOfThisBuild) {
    AppFixture fixture;
    auto app = fixture.newApp();
    // Compares the exact JSON text, member order included, so a renamed, reordered or changed
    // capability fails here.
    EXPECT_EQ(encodeRecord(app->GetBuildCapabilities()).dump(),
              R"({"distribution":"standalone","steamAuth":false,"steamPayments":false,"selfUpdate":true,)"
              R"("externalPurchaseLinks":true,"steamReady":false,"steamCheckoutMode":"web"})");
    // Distribution is trimmed and lower-cased, and an unrecognised one becomes standalone;
    // checkout mode is lower-cased, and an unrecognised one becomes web.
    EXPECT_EQ(normalizedDistribution(" Steam "), "steam");
    EXPECT_EQ(normalizedDistribution("itch"), "standalone");
    EXPECT_EQ(normalizedCheckoutMode("CLIENT"), "client");
    EXPECT_EQ(normalizedCheckoutMode("other"), "web");
    EXPECT_EQ(app->GetAppVersion(), "1.4.2");
    EXPECT_FALSE(app->GetPurchaseLink("pro").empty());
}

TEST(App, ClosingTheWindowFollowsTheSettings) {
    AppFixture fixture;
    auto app = fixture.newApp();
    RecordingShell shell;
    app->startup(shell);

    // No settings file: hide to the tray.
    EXPECT_TRUE(app->beforeClose());
    EXPECT_EQ(shell.calls(), std::vector<std::string>{"hide"});
    // Deciding the close only reads the settings: no file is written when none exists.
    EXPECT_FALSE(std::filesystem::exists(fixture.storage->updateSettingsPath()));

    UpdateSettings settings;
    settings.MinimizeToTray = false;
    ASSERT_TRUE(app->SaveUpdateSettings(settings));
    // Once saved with MinimizeToTray off, the close goes ahead (false).
    EXPECT_FALSE(app->beforeClose());

    // A change written through storage, not through the app, is seen by the next beforeClose, so
    // the setting is read again at each close.
    ASSERT_TRUE(fixture.storage->UpdateSettingsWith([](UpdateSettings& s) { s.MinimizeToTray = true; }));
    EXPECT_TRUE(app->beforeClose());

    // Unreadable settings: hide, the default.
    testing::writeText(fixture.storage->updateSettingsPath(), "{");
    testing::LogCapture log;
    // A settings file that fails to parse falls back to hiding and logs that the default was used.
    EXPECT_TRUE(app->beforeClose());
    EXPECT_TRUE(log.contains("[APP] Hiding window to tray (default behavior)"));

    // Without a tray icon a hidden window could not be brought back: the window closes, whatever the settings.
    app->setTrayShown(false);
    // Counts the shell calls so far; the two closes below must add none, not even a hide.
    auto hidden = shell.calls().size();
    EXPECT_FALSE(app->beforeClose());
    ASSERT_TRUE(fixture.storage->UpdateSettingsWith([](UpdateSettings& s) { s.MinimizeToTray = true; }));
    EXPECT_FALSE(app->beforeClose());
    EXPECT_EQ(shell.calls().size(), hidden);
    app->setTrayShown(true);

    // After QuitApp the close is allowed, and the shell's last two calls are show followed by
    // quit.
    app->QuitApp();
    EXPECT_FALSE(app->beforeClose());
    auto calls = shell.calls();
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"show", "quit"}));
    app->shutdown();
}

TEST(App, WindowCallsAndEventsWaitForTheStartHook) {
    auto fake = std::make_shared<testing::FakeHttpClient>();
    // Only b's ping gets an answer from the fake.
    fake->respond("https://b.test/api/v1/ping", 200);
    AppFixture fixture({{"API_BASE_URLS_RU", "https://a.test,https://b.test"}},
                       [fake](const HttpClientOptions&) { return fake; });
    auto app = fixture.newApp();
    app->ShowWindow();  // no shell yet: nothing to call, nothing to crash
    app->QuitApp();

    RecordingShell shell;
    ASSERT_TRUE(app->applyAPIFailover("https://a.test", "https://b.test"));  // before start: event dropped
    app->startup(shell);
    // startup does not replay the region change made before it.
    EXPECT_TRUE(shell.eventsNamed("app:region-changed").empty());
    app->ShowWindow();
    // The ShowWindow made before startup left no trace: only this call's sequence is recorded,
    // ending with on-top cleared after being set.
    EXPECT_EQ(shell.calls(), (std::vector<std::string>{"show", "maximise", "on-top", "not-on-top"}));
    app->shutdown();
}

// a.test is current because it is listed first. Trailing slashes are ignored when comparing, so
// a.test to a.test/ is a move to the same endpoint and is refused, while a.test/ is accepted as
// the current one.
TEST(App, FailoverOnlyToAListedEndpointOfTheCurrentOne) {
    auto fake = std::make_shared<testing::FakeHttpClient>();
    AppFixture fixture({{"API_BASE_URLS_RU", "https://a.test,https://b.test/"}},
                       [fake](const HttpClientOptions&) { return fake; });
    auto app = fixture.newApp();
    RecordingShell shell;
    app->startup(shell);

    // Each refusal leaves the config and the auth base URL untouched and emits nothing.
    EXPECT_FALSE(app->applyAPIFailover("https://a.test", "https://elsewhere.test"));
    EXPECT_FALSE(app->applyAPIFailover("https://b.test", "https://a.test"));  // b is not current
    EXPECT_FALSE(app->applyAPIFailover("https://a.test", "https://a.test/"));
    EXPECT_EQ(app->region().CurrentConfig()->APIBaseURL, "https://a.test");
    EXPECT_TRUE(shell.eventsNamed("app:region-changed").empty());

    ASSERT_TRUE(app->applyAPIFailover("https://a.test/", "https://b.test"));
    EXPECT_EQ(app->region().CurrentConfig()->APIBaseURL, "https://b.test");
    EXPECT_EQ(app->auth().BaseURL(), "https://b.test");
    auto events = shell.eventsNamed("app:region-changed");
    ASSERT_EQ(events.size(), 1u);
    // The event carries the new base URL together with the unchanged ru preference and region.
    EXPECT_EQ(events.front().second.dump(), R"({"apiBaseUrl":"https://b.test","preference":"ru","region":"ru"})");
    app->shutdown();
}

TEST(App, RegionSwitch) {
    auto fake = std::make_shared<testing::FakeHttpClient>();
    // eu1 has no prepared answer and eu2 answers its ping, so eu2 becomes the base URL below.
    fake->respond("https://eu2.test/api/v1/ping", 200);
    fake->respond("https://disc.test", 200, R"({"region":"eu","countryCode":"pl"})");
    AppFixture fixture({{"API_BASE_URLS_EU", "https://eu1.test,https://eu2.test"},
                        {"API_BASE_URLS_RU", "https://ru1.test"},
                        {"REGION_DISCOVERY_URL", "https://disc.test"}},
                       [fake](const HttpClientOptions&) { return fake; });
    auto app = fixture.newApp();
    RecordingShell shell;
    app->startup(shell);

    // An unknown region name is refused, with the name quoted in the error.
    EXPECT_EQ(app->SetAppRegion("us").errorText(), "unsupported region \"us\"");

    // The name is trimmed and lower-cased before it is looked up.
    auto change = app->SetAppRegion(" EU ");
    ASSERT_TRUE(change) << change.errorText();
    EXPECT_EQ(encodeRecord(*change).dump(), R"({"preference":"eu","region":"eu","apiBaseUrl":"https://eu2.test"})");
    EXPECT_EQ(app->GetAppRegion(), "eu");
    EXPECT_EQ(app->auth().BaseURL(), "https://eu2.test");
    // The preference is saved, and one region-changed event is emitted.
    EXPECT_EQ(fixture.storage->LoadPreferredRegion()->region, "eu");
    EXPECT_EQ(shell.eventsNamed("app:region-changed").size(), 1u);

    // auto queries the discovery URL, which answers eu and pl. The region stays eu, the country
    // code comes back upper-cased, auto itself is what is saved, and a second event is still
    // emitted.
    auto autoChange = app->SetAppRegion("auto");
    ASSERT_TRUE(autoChange);
    EXPECT_EQ(autoChange->CountryCode, "PL");
    EXPECT_EQ(fixture.storage->LoadPreferredRegion()->region, "auto");

    // A failed discovery changes nothing.
    fake->respond("https://disc.test", 503);
    // With discovery answering 503 the call fails with the discovery error, and both the region
    // and the event count stay as they were.
    auto failed = app->SetAppRegion("auto");
    EXPECT_TRUE(failed.errorText().starts_with("auto-detect region: all region discovery endpoints failed: "));
    EXPECT_EQ(app->GetAppRegion(), "eu");
    EXPECT_EQ(shell.eventsNamed("app:region-changed").size(), 2u);

    // A preference that cannot be saved publishes nothing: the folder is gone and a file stands in its place.
    std::filesystem::remove_all(fixture.storage->dataDir());
    testing::writeText(fixture.storage->dataDir(), "not a folder");
    // The save comes before the switch is applied: when it fails, the region and the auth base URL
    // keep their eu values.
    auto unsaved = app->SetAppRegion("ru");
    EXPECT_TRUE(unsaved.errorText().starts_with("save region preference: ")) << unsaved.errorText();
    EXPECT_EQ(app->GetAppRegion(), "eu");
    EXPECT_EQ(app->auth().BaseURL(), "https://eu2.test");
    app->shutdown();
}

}  // namespace
}  // namespace tarnwick
