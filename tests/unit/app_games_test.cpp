/*
 * Tests the application's game selection and detection through an AppFixture with a fake process
 * list. A RecordingShell keeps emitted events and answers file choosers. start sets the game
 * monitor interval before the app is built and then runs startup, so each test controls how often
 * detection polls. Every test calls shutdown itself. The cases cover game:status events, the
 * fallback to minecraft for unknown or removed selections, manual and automatic custom forward
 * profiles, and the executable chooser.
 */
#include "gamedetect/game_service.h"
#include "support/app_fixture.h"
#include "support/recording_shell.h"
#include "support/wait.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

struct AppGames : ::testing::Test {
    AppFixture fixture;
    RecordingShell shell;

    // The interval must be set before newApp builds the app. The hour-long default keeps the
    // periodic monitor from repeating within a test.
    std::unique_ptr<App> start(std::chrono::milliseconds interval = 1h) {
        fixture.env.gameMonitorInterval = interval;
        auto app = fixture.newApp();
        app->startup(shell);
        return app;
    }
    std::vector<Json> statusEvents() {
        std::vector<Json> out;
        for (const auto& [name, payload] : shell.eventsNamed("game:status")) out.push_back(payload);
        return out;
    }
};

CustomForwardProfile manualProfile(std::string name, int port) {
    CustomForwardProfile p;
    p.Name = std::move(name);
    p.Mode = "manual";
    p.Enabled = true;
    // A single udp port at the given number.
    p.Ports = {CustomForwardPort{"", "", "udp", "", port, 0}};
    return p;
}

}  // namespace

TEST_F(AppGames, StartingReportsTheSelectedGameOnce) {
    auto app = start(5ms);
    // With a 5 ms interval the monitor polls several times within 30 ms. Only one status event is
    // expected, since nothing changed.
    ASSERT_TRUE(waitUntil([&] { return !statusEvents().empty(); }));
    std::this_thread::sleep_for(30ms);
    auto events = statusEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              Json::parse(
                  R"({"isRunning":false,"gameName":"Minecraft","gameId":"minecraft","detectedPort":0,"protocol":""})"));
    app->shutdown();
}

TEST_F(AppGames, TheMonitorSeesAServerStartAndStop) {
    auto app = start(5ms);
    ASSERT_EQ(app->SetSelectedGame("rust"), "rust");
    // Process 300 is bound to UDP 28015, and its command line names the same port.
    fixture.processes->add(
        {300, "RustDedicated", "RustDedicated -batchmode +server.port 28015", "", "", {udpBound(300, 28015)}});
    ASSERT_TRUE(waitUntil([&] { return app->GetGameStatus().IsRunning; }));
    EXPECT_EQ(app->GetGameStatus().PID, 300);
    EXPECT_EQ(app->selection().snapshot().lastAdditionalPortCount, 1);
    fixture.processes->remove(300);
    ASSERT_TRUE(waitUntil([&] { return !app->GetGameStatus().IsRunning; }));
    app->shutdown();
    auto events = statusEvents();
    // The events are at least the initial status, then running, then stopped; the last two are
    // checked.
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(events[events.size() - 2]["isRunning"].get<bool>());
    EXPECT_FALSE(events.back()["isRunning"].get<bool>());
    EXPECT_EQ(events.back()["gameId"], "rust");
}

TEST_F(AppGames, UnknownGamesSelectMinecraft) {
    auto app = start();
    // Unknown and empty ids fall back to minecraft. The setter returns the id actually selected.
    EXPECT_EQ(app->SetSelectedGame("tetris"), "minecraft");
    EXPECT_EQ(app->SetSelectedGame(""), "minecraft");
    EXPECT_EQ(app->SetSelectedGame("valheim"), "valheim");
    EXPECT_EQ(app->GetSelectedGame(), "valheim");
    EXPECT_EQ(statusEvents().back()["gameId"], "valheim");
    app->shutdown();
}

TEST_F(AppGames, AManualProfileIsReportedAsRunning) {
    auto app = start();
    auto saved = app->SaveCustomForwardProfile(manualProfile("Voice", 9987));
    ASSERT_TRUE(saved) << saved.errorText();
    EXPECT_EQ(app->SetSelectedGame(saved->ID), saved->ID);
    auto status = app->GetGameStatus();
    EXPECT_TRUE(status.IsRunning);
    EXPECT_EQ(status.DetectedHost, "127.0.0.1");
    EXPECT_EQ(status.DetectedPort, 9987);
    EXPECT_EQ(status.Protocol, "udp");  // its port's, as forwarded, not the profile's default "tcp"
    EXPECT_EQ(status.ProcessName, "");  // no program was named

    ASSERT_TRUE(app->DeleteCustomForwardProfile(saved->ID));
    // Deleting the selected profile moves the selection back to minecraft.
    EXPECT_EQ(app->GetSelectedGame(), "minecraft");
    // An id made only of spaces counts as missing.
    EXPECT_EQ(app->DeleteCustomForwardProfile(" ").errorText(), "profile id is required");
    app->shutdown();
}

TEST_F(AppGames, AutomaticProfilesJoinDetectionAndTheGameList) {
    auto app = start();
    auto p = manualProfile("Factorio", 34197);
    p.Mode = "autoDetect";
    p.ProcessName = "factorio";
    p.Protocol = "udp";
    auto saved = app->SaveCustomForwardProfile(p);
    ASSERT_TRUE(saved) << saved.errorText();
    fixture.processes->add({400, "factorio", "./factorio --start-server save.zip", "", "", {udpBound(400, 34197)}});
    // The profile's process name matches process 400, whose bound UDP port becomes the detected
    // port.
    auto event = app->DetectGame(saved->ID);
    EXPECT_TRUE(event.IsRunning);
    EXPECT_EQ(event.DetectedPort, 34197);
    EXPECT_EQ(event.Protocol, "udp");

    auto games = app->GetGames();
    // Six built-in games plus the enabled automatic profile, which comes last at index 6.
    ASSERT_EQ(games.size(), 7u);
    EXPECT_EQ(games[0].ID, "minecraft");
    EXPECT_EQ(games[3].ID, "rust");
    EXPECT_TRUE(games[3].HelpURL.starts_with("https://"));
    // Built-in help links are either absolute or resolved against the region's web URL.
    EXPECT_EQ(games[1].HelpURL, app->region().CurrentConfig()->ResolveWebURL("/guides/cs2-server-for-friends"));
    EXPECT_EQ(
        encodeRecord(games[6]).dump(),
        R"({"id":")" + saved->ID +
            R"(","name":"Factorio","enabled":true,"defaultPort":34197,"protocol":"udp","custom":true,"mode":"autoDetect"})");

    // Disabling the profile removes it from the list and the registry, and selecting it then falls
    // back to minecraft.
    auto disabled = *saved;
    disabled.Enabled = false;
    ASSERT_TRUE(app->SaveCustomForwardProfile(disabled));
    EXPECT_EQ(app->GetGames().size(), 6u);
    EXPECT_FALSE(app->games().GetGame(saved->ID));
    EXPECT_EQ(app->SetSelectedGame(saved->ID), "minecraft");
    app->shutdown();
}

TEST_F(AppGames, StoredAutomaticProfilesAreRegisteredAtStart) {
    {
        // The first app saves the profile and shuts down. The second, built from the same fixture,
        // must register it from storage at startup.
        auto app = start();
        auto p = manualProfile("Factorio", 34197);
        p.Mode = "autoDetect";
        p.ProcessName = "factorio";
        ASSERT_TRUE(app->SaveCustomForwardProfile(p));
        app->shutdown();
    }
    auto app = start();
    EXPECT_EQ(app->games().GetGames().size(), 7u);
    app->shutdown();
}

TEST_F(AppGames, TheExecutableChooserNeedsTheWindowAndMayBeCancelled) {
    fixture.env.gameMonitorInterval = 1h;
    auto app = fixture.newApp();
    // Before startup there is no window to host the chooser.
    EXPECT_EQ(app->ChooseCustomGameExecutable().errorText(), "application context is not ready");
    app->startup(shell);
    // A blank path counts as cancelled: success with no executable.
    shell.chosenFile = std::string("  ");
    auto cancelled = app->ChooseCustomGameExecutable();
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*cancelled);
    shell.chosenFile = std::string("/srv/factorio/bin/factorio_server");
    auto chosen = app->ChooseCustomGameExecutable();
    ASSERT_TRUE(chosen && *chosen);
    // The display name comes from the file name with underscores turned into spaces:
    // factorio_server gives "factorio server".
    EXPECT_EQ((*chosen)->DisplayName, "factorio server");
    EXPECT_EQ(shell.chooserRequests.back().title, "Choose game executable");
    // A chooser failure is passed through as the error.
    shell.chosenFile = makeError("chooser broke");
    EXPECT_EQ(app->ChooseCustomGameExecutable().errorText(), "chooser broke");
    app->shutdown();
}
