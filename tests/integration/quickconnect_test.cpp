// Quick connect, re-establishment, automatic reconnection and port probes through App against tarnwickd with
// three relays on 127.0.0.2..4.

#include "connection/reconnect_series.h"
#include "support/app_fixture.h"
#include "support/loopback_servers.h"
#include "support/recording_shell.h"
#include "support/tarnwickd.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tunnel/proxy_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Fixture that runs tarnwickd with three relays and an App connected to it. The timings are
// shortened so that re-establish and reconnect series finish within a test, relay choice is made
// deterministic, and a user is registered before each test.
class QuickConnectTest : public ::testing::Test {
protected:
    QuickConnectTest()
        : service(testing::TarnwickdOptions{1, false, "eu", "DE", {"127.0.0.2:0:0", "127.0.0.3:0:0", "127.0.0.4:0:0"}, 100}),
          fixture({{"API_BASE_URL", service.api()}}, service.clientFactory()) {
        fixture.env.extraCaFile = service.caFile();
        auto& timing = fixture.env.connectionTiming;
        timing.reestablishFirstDelay = 50ms;
        timing.reestablishMaxDelay = 200ms;
        timing.reconnectCheck = 50ms;
        timing.reconnectSettle = 20ms;
        timing.additionalPortsPoll = 20ms;
        timing.reconnectRetryPause = 20ms;
        timing.reconnectDeadline = 10s;
        // Real connects to the relays plus a fixed distance per relay, so the choice is deterministic.
        fixture.env.relayProbe = [this](const std::string& host, int port, std::chrono::milliseconds timeout)
            -> Result<std::chrono::nanoseconds> {
            auto rtt = measureQuickConnectTCPRTT(host, port, timeout);
            if (!rtt) return rtt;
            return *rtt + distance[host];
        };
        // draw is atomic because the app may call relayRandom from its own threads; tests assign
        // draw to steer the random pick.
        fixture.env.relayRandom = [this] { return draw.load(); };
        app = fixture.newApp();
        // The shell must run with the app's hooks before Register is called, and each step is
        // checked.
        EXPECT_TRUE(shell.run({}, app->hooks(shell)));
        auto registered = app->Register("player@example.test", "secret123");
        EXPECT_TRUE(registered) << registered.errorText();
    }

    // The destructor body runs before any member is destroyed, so the app is shut down while
    // service and fixture are still alive.
    ~QuickConnectTest() override { app->shutdown(); }

    void gameRunsOn(int port, const std::string& protocol = "tcp") {
        app->selection().setLastStatus(GameStatusEvent{true, "Minecraft", "minecraft", "127.0.0.1", port, protocol, 4242, "java"});
    }

    // Sends "hello" and requires the same 5 bytes back within 3000 ms, which shows that the
    // address reaches the TcpEcho game.
    bool echoes(const std::string& host, int port) {
        int fd = testing::connectTcp(host, port);
        if (fd < 0) return false;
        bool ok = testing::sendAll(fd, "hello") && testing::receiveExactly(fd, 5, 3000) == "hello";
        ::close(fd);
        return ok;
    }

    // IDs of the user's tokens in the order GetTokens returns them. A failed call records a test
    // failure and yields an empty list.
    std::vector<std::int64_t> tokenIDs() {
        std::vector<std::int64_t> ids;
        auto tokens = app->GetTokens();
        EXPECT_TRUE(tokens) << tokens.errorText();
        if (tokens) {
            for (const auto& token : *tokens) ids.push_back(token.ID);
        }
        return ids;
    }

    testing::Tarnwickd service;
    testing::AppFixture fixture;
    // Extra latency per relay host; tests may change an entry to reorder the relays.
    std::map<std::string, std::chrono::nanoseconds> distance = {{"127.0.0.2", 30ms}, {"127.0.0.3", 45ms}, {"127.0.0.4", 52ms}};
    std::atomic<double> draw{0.0};
    testing::RecordingShell shell;
    std::unique_ptr<App> app;
    testing::LoopbackServer game{testing::LoopbackServer::Kind::TcpEcho};
};

TEST_F(QuickConnectTest, ExposesTheGameAndReusesItsTokenUnlessANewOneIsForced) {
    // With no game status set, the call fails with exactly this text.
    EXPECT_EQ(app->QuickConnectMinecraftWithOptions({"random", false}).errorText(), "game is not running");
    gameRunsOn(game.port());
    auto first = app->QuickConnectMinecraftWithOptions({"random", false});
    ASSERT_TRUE(first) << first.errorText();
    EXPECT_EQ(first->ProxyID, "relay-1");  // the nearest with the lowest draw
    EXPECT_FALSE(first->UsedExistingToken);
    EXPECT_EQ(first->GamePort, game.port());
    // The address is named by the game it was opened for, here and in the stored session.
    EXPECT_EQ(first->GameID, "minecraft");
    EXPECT_EQ(first->GameName, "Minecraft");
    EXPECT_EQ(first->ExternalAddress, "127.0.0.2:" + std::to_string(first->ServerPort));
    ASSERT_EQ(first->ExternalAddresses.size(), 1u);
    EXPECT_EQ(first->ExternalAddresses[0].Label, "Java");
    EXPECT_TRUE(echoes("127.0.0.2", first->ServerPort));
    auto session = app->LoadSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->TokenID, first->TokenID);
    EXPECT_EQ(session->GameID, "minecraft");
    EXPECT_EQ(session->GameName, "Minecraft");
    EXPECT_FALSE(session->SessionID.empty());
    ASSERT_EQ(shell.eventsNamed("quickconnect:connected").size(), 1u);
    // encodeForPage is what the interface receives, so it must have no token key.
    EXPECT_FALSE(encodeForPage(*first).contains("token"));
    // The event reaches the interface, which never sees a token value.
    EXPECT_FALSE(shell.eventsNamed("quickconnect:connected")[0].second.contains("token"));

    // Connected again over the same tunnel's token: reused, one forward, not two.
    auto again = app->QuickConnectMinecraftWithOptions({"", false});
    ASSERT_TRUE(again) << again.errorText();
    EXPECT_TRUE(again->UsedExistingToken);
    EXPECT_EQ(again->TokenID, first->TokenID);
    EXPECT_EQ(app->ports().GetPorts().size(), 1u);

    // Forcing a new token on relay-3 gives a different token, reached through 127.0.0.4.
    auto forced = app->QuickConnectMinecraftWithOptions({"relay-3", true});
    ASSERT_TRUE(forced) << forced.errorText();
    EXPECT_NE(forced->TokenID, first->TokenID);
    EXPECT_EQ(forced->ProxyID, "relay-3");
    EXPECT_TRUE(echoes("127.0.0.4", forced->ServerPort));

    // After disconnect, the event reports one active forward, and both the stored session and the
    // forwards are cleared.
    ASSERT_TRUE(app->DisconnectFromProxy());
    auto disconnected = shell.eventsNamed("quickconnect:disconnected");
    ASSERT_FALSE(disconnected.empty());
    EXPECT_EQ(disconnected.back().second["forwardingCount"], 1);
    EXPECT_FALSE(app->LoadSession());
    EXPECT_TRUE(app->ports().GetPorts().empty());
}

// A Minecraft server the client did not make, with the voice-chat plugin: its UDP port is exposed beside the game,
// and its configuration learns the public address (the server reads it when it starts again).
TEST_F(QuickConnectTest, AnExternalServersVoiceChatLearnsItsPublicAddress) {
    // The server directory holds a voice chat config with port 24454, the same port as the
    // additional UDP port in the status. The existing max_voice_distance line must survive the
    // write.
    testing::TempDir server;
    const auto config = server / "plugins" / "voicechat" / "voicechat-server.properties";
    std::filesystem::create_directories(config.parent_path());
    testing::writeText(config, "port=24454\nmax_voice_distance=48\n");
    GameStatusEvent status{true, "Minecraft", "minecraft", "127.0.0.1", game.port(), "tcp", 4242, "java"};
    status.WorkingDir = server.path().string();
    status.AdditionalPorts = {{"Voice Chat", "udp", "127.0.0.1", 24454}};
    app->selection().setLastStatus(status);

    auto first = app->QuickConnectMinecraftWithOptions({"random", false});
    ASSERT_TRUE(first) << first.errorText();
    EXPECT_TRUE(first->VoiceChatRestartRequired);
    EXPECT_EQ(first->VoiceChatConfigError, "");
    auto voice = std::find_if(first->ExternalAddresses.begin(), first->ExternalAddresses.end(),
                              [](const QuickConnectAddress& a) { return a.Protocol == "udp" && a.ClientPort == 24454; });
    ASSERT_NE(voice, first->ExternalAddresses.end());
    const std::string written = testing::readText(config);
    // voice_host must hold exactly the external address of the UDP forward.
    EXPECT_NE(written.find("voice_host=" + voice->Address), std::string::npos) << written;
    EXPECT_NE(written.find("max_voice_distance=48"), std::string::npos) << written;
    // The interface hears it with the address, not before.
    ASSERT_EQ(shell.eventsNamed("quickconnect:connected").size(), 1u);
    EXPECT_EQ(shell.eventsNamed("quickconnect:connected")[0].second["voiceChatRestartRequired"], true);

    // The same address again: nothing for the server to restart for.
    auto again = app->QuickConnectMinecraftWithOptions({"", false});
    ASSERT_TRUE(again) << again.errorText();
    EXPECT_FALSE(again->VoiceChatRestartRequired);

    // A configuration that cannot be written leaves the game exposed and says why.
    std::filesystem::remove(config);
    std::filesystem::create_directories(config / "in-the-way");
    auto unwritable = app->QuickConnectMinecraftWithOptions({"", false});
    ASSERT_TRUE(unwritable) << unwritable.errorText();
    EXPECT_NE(unwritable->VoiceChatConfigError, "");
    EXPECT_TRUE(echoes("127.0.0.2", unwritable->ServerPort));
}

TEST_F(QuickConnectTest, TheDrawWeighsTheShortlistAndLoadCostsLatency) {
    gameRunsOn(game.port());
    draw = 0.99;  // the far end of the shortlist: relay-2, never relay-3 outside the window
    auto far = app->QuickConnectMinecraftWithOptions({"random", true});
    ASSERT_TRUE(far) << far.errorText();
    EXPECT_EQ(far->ProxyID, "relay-2");

    // Two tunnels on relay-1 cost it 16 ms: relay-2 now scores best and the low draw takes it.
    ASSERT_TRUE(app->DisconnectFromProxy());
    // Worked scores: relay-2 drops to 40 ms, while relay-1 becomes 30 + 2 × 8 = 46 ms from its two
    // extra tunnels, so relay-2 ranks first.
    distance["127.0.0.3"] = 40ms;
    std::vector<std::unique_ptr<IoRuntime>> runtimes;
    std::vector<std::unique_ptr<ProxyService>> others;
    // Each extra tunnel has its own runtime and ProxyService, connects with a token created for
    // relay-1 and sends one TCP forward to the game. All of them live until the end of the test,
    // so the load holds while the quick connect runs.
    for (int i = 0; i < 2; ++i) {
        auto token = service.createToken({"tcp"}, "relay-1");
        runtimes.push_back(std::make_unique<IoRuntime>(1, 1));
        others.push_back(std::make_unique<ProxyService>(*runtimes.back()));
        others.back()->SetTrust(RelayTrust{service.caFile(), ""});
        ASSERT_TRUE(others.back()->Connect(token.host, token.port, token.token));
        ForwardConfig forward{"f", "tcp", token.ports[0].second, "127.0.0.1", game.port()};
        ASSERT_TRUE(others.back()->SendPortConfig({forward}));
    }
    draw = 0.0;
    auto loaded = app->QuickConnectMinecraftWithOptions({"random", true});
    ASSERT_TRUE(loaded) << loaded.errorText();
    EXPECT_EQ(loaded->ProxyID, "relay-2");
    // The test expects three ping entries, with relay-1 first and its two extra tunnels counted as
    // connected clients.
    auto pings = app->GetQuickConnectProxyPings();
    ASSERT_TRUE(pings);
    ASSERT_EQ(pings->size(), 3u);
    EXPECT_EQ((*pings)[0].ProxyID, "relay-1");
    EXPECT_EQ((*pings)[0].ConnectedClients, 2);
    EXPECT_TRUE((*pings)[2].Reachable);
    for (auto& other : others) other->Disconnect();
}

TEST_F(QuickConnectTest, ATokenMadeForAFailedConnectIsGivenBack) {
    gameRunsOn(game.port());
    auto before = tokenIDs();
    // Every relay refuses the port configuration, so the connect fails whichever relay is drawn.
    // The token made for it must be deleted, leaving the token list as it was before.
    for (const char* relay : {"relay-1", "relay-2", "relay-3"}) service.relayFaults({{"refuseConfig", true}}, relay);
    auto refused = app->QuickConnectMinecraftWithOptions({"random", false});
    EXPECT_TRUE(refused.errorText().starts_with("failed to start port forwarding: ")) << refused.errorText();
    EXPECT_EQ(tokenIDs(), before);
    EXPECT_FALSE(app->GetConnectionStatus().Connected);

    // An unknown proxy ID fails, and no token is left behind.
    EXPECT_EQ(app->QuickConnectMinecraftWithOptions({"relay-9", false}).errorText(), "selected proxy not found");
    EXPECT_EQ(tokenIDs(), before);
}

TEST_F(QuickConnectTest, ATokenInUseOnAnotherDeviceIsNotTakenOver) {
    gameRunsOn(game.port());
    auto mine = app->QuickConnectMinecraftWithOptions({"relay-1", false});
    ASSERT_TRUE(mine) << mine.errorText();
    ASSERT_TRUE(app->DisconnectFromProxy());

    // Another computer of the same user opens the same token's tunnel.
    IoRuntime runtime(1, 1);
    ProxyService laptop(runtime);
    laptop.SetTrust(RelayTrust{service.caFile(), ""});
    laptop.SetClientInfo({{"client_name", "Tarnwick Client"}, {"client_type", "gui"}, {"client_os", "windows"},
                          {"client_arch", "amd64"}});
    // Connects to the first relay listed in the ready data (relay-1) with the same token and sends
    // a forward, so the token's tunnel is now in use on this second client.
    ASSERT_TRUE(laptop.Connect("127.0.0.2", service.ready()["relays"][0]["port"].get<int>(), mine->Token));
    ASSERT_TRUE(laptop.SendPortConfig({ForwardConfig{"f", "tcp", mine->ServerPort, "127.0.0.1", game.port()}}));

    // Reuse is refused with this error prefix and does not take the tunnel over; forcing a new
    // token still works.
    auto blocked = app->QuickConnectMinecraftWithOptions({"relay-1", false});
    EXPECT_TRUE(blocked.errorText().starts_with("QUICK_CONNECT_TOKEN_IN_USE: SESSION_ALREADY_ACTIVE: ")) << blocked.errorText();
    auto fresh = app->QuickConnectMinecraftWithOptions({"relay-1", true});
    ASSERT_TRUE(fresh) << fresh.errorText();
    EXPECT_NE(fresh->TokenID, mine->TokenID);
    laptop.Disconnect();
}

TEST_F(QuickConnectTest, ATunnelTheRelayDroppedIsReestablished) {
    gameRunsOn(game.port());
    auto connected = app->QuickConnectMinecraftWithOptions({"relay-2", false});
    ASSERT_TRUE(connected) << connected.errorText();
    // Dropping relay-2 on the service side starts re-establishment. The test waits for a
    // reconnecting status and then a second connected event that reused the token.
    service.relayDrop("relay-2");
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const auto& [name, payload] : shell.eventsNamed("connection:status")) {
            if (payload["reconnecting"] == true) return true;
        }
        return false;
    }));
    ASSERT_TRUE(testing::waitUntil([&] { return shell.eventsNamed("quickconnect:connected").size() >= 2; }));
    EXPECT_TRUE(app->GetConnectionStatus().Connected);
    EXPECT_EQ(shell.eventsNamed("quickconnect:connected").back().second["usedExistingToken"], true);
    EXPECT_TRUE(echoes("127.0.0.3", connected->ServerPort));

    // A relay that now refuses the configuration ends the series instead of retrying forever.
    service.relayFaults({{"refuseConfig", true}}, "relay-2");
    service.relayDrop("relay-2");
    ASSERT_TRUE(testing::waitUntil([&] {
        auto statuses = shell.eventsNamed("connection:status");
        const auto& last = statuses.back().second;
        return last["reconnecting"] == false && last["error"].get<std::string>().find("PORT_CONFIG_REFUSED") != std::string::npos;
    }));
    // No attempt follows a permanent refusal (a late copy of the final status may still arrive).
    std::size_t seen = shell.eventsNamed("connection:status").size();
    // 300 ms is longer than the 200 ms maximum re-establish delay, so any retry would show up
    // within this wait as a new status.
    std::this_thread::sleep_for(300ms);
    auto statuses = shell.eventsNamed("connection:status");
    for (std::size_t i = seen; i < statuses.size(); ++i) {
        EXPECT_EQ(statuses[i].second["reconnecting"], false) << statuses[i].second.dump();
        EXPECT_EQ(statuses[i].second["connected"], false) << statuses[i].second.dump();
    }
    EXPECT_FALSE(app->GetConnectionStatus().Connected);
}

TEST_F(QuickConnectTest, ConcurrentQuickConnectsRunOneAfterTheOther) {
    gameRunsOn(game.port());
    auto before = tokenIDs().size();
    // Two calls run at the same time. Because the app runs them one after the other, the second
    // reuses the first one's token, giving one new token and one forward.
    auto a = std::async(std::launch::async, [&] { return app->QuickConnectMinecraftWithOptions({"relay-1", false}); });
    auto b = std::async(std::launch::async, [&] { return app->QuickConnectMinecraftWithOptions({"relay-1", false}); });
    auto first = a.get();
    auto second = b.get();
    ASSERT_TRUE(first) << first.errorText();
    ASSERT_TRUE(second) << second.errorText();
    EXPECT_EQ(first->TokenID, second->TokenID);  // the later one reused what the earlier one made
    EXPECT_EQ(tokenIDs().size(), before + 1);
    EXPECT_EQ(app->ports().GetPorts().size(), 1u);
    EXPECT_TRUE(echoes("127.0.0.2", first->ServerPort));
}

TEST_F(QuickConnectTest, TheReconnectionSeriesWaitsForTheGameAndCanBeCancelled) {
    gameRunsOn(game.port());
    ASSERT_TRUE(app->QuickConnectMinecraftWithOptions({"relay-1", false}));
    // With the status cleared, the series has no game to connect to and keeps ticking. remaining
    // must never exceed total.
    app->selection().setLastStatus(std::nullopt);  // the game stopped
    app->reconnectSeries().start();
    EXPECT_FALSE(app->GetConnectionStatus().Connected);
    ASSERT_TRUE(testing::waitUntil([&] { return shell.eventsNamed("reconnect:tick").size() >= 2; }));
    auto tick = shell.eventsNamed("reconnect:tick").front().second;
    EXPECT_EQ(tick["total"], 10);
    EXPECT_LE(tick["remaining"].get<int>(), 10);

    // Once the status is back, the series reconnects and emits reconnect:success.
    gameRunsOn(game.port());  // the game is back
    ASSERT_TRUE(testing::waitUntil([&] { return !shell.eventsNamed("reconnect:success").empty(); }));
    EXPECT_TRUE(app->GetConnectionStatus().Connected);
    EXPECT_TRUE(echoes("127.0.0.2", app->ports().GetPorts().at(0).ServerPort));

    app->selection().setLastStatus(std::nullopt);
    app->reconnectSeries().start();
    // The second cancel still returns true but emits no event, and no timeout event appears.
    ASSERT_TRUE(app->CancelAutoReconnect());
    ASSERT_TRUE(app->CancelAutoReconnect());  // nothing left to cancel: no second event
    EXPECT_EQ(shell.eventsNamed("reconnect:cancelled").size(), 1u);
    EXPECT_TRUE(shell.eventsNamed("reconnect:timeout").empty());
}

TEST_F(QuickConnectTest, PortProbesReportReachableAndUnreachablePorts) {
    testing::LoopbackServer udpGame(testing::LoopbackServer::Kind::UdpEcho);
    // Starts a probe and polls until its status is "completed". The result of waitUntil is
    // ignored, so a probe that never completes comes back in its last polled state and the checks
    // that follow fail.
    auto probeUntilDone = [&](const std::string& type) -> PortProbeJob {
        auto started = app->StartPortProbe(type);
        EXPECT_TRUE(started) << started.errorText();
        if (!started) return {};
        PortProbeJob job = *started;
        testing::waitUntil([&] {
            auto polled = app->GetPortProbe(started->ProbeID);
            if (polled) job = *polled;
            return job.Status == "completed";
        });
        return job;
    };
    // Before any quick connect there is no session to probe.
    EXPECT_EQ(app->StartPortProbe("generic-tcp").errorText(), "no active session");

    gameRunsOn(udpGame.port(), "udp");
    ASSERT_TRUE(app->QuickConnectMinecraftWithOptions({"relay-1", false}));
    // The test expects a request for "rust-a2s" to report its probe type as "rust-game", with two
    // results.
    auto open = probeUntilDone("rust-a2s");
    EXPECT_EQ(open.ProbeType, "rust-game");
    EXPECT_EQ(open.OverallStatus, "reachable");
    ASSERT_EQ(open.Results.size(), 2u);
    EXPECT_TRUE(open.Results[0].ResponseMS.has_value());

    ASSERT_TRUE(app->DisconnectFromProxy());
    // The temporary echo server is destroyed at the end of this statement, so nothing is listening
    // on its port when the probe runs.
    gameRunsOn(testing::LoopbackServer(testing::LoopbackServer::Kind::UdpEcho).port(), "udp");  // nothing answers there now
    ASSERT_TRUE(app->QuickConnectMinecraftWithOptions({"relay-1", true}));
    auto closed = probeUntilDone("valheim-game");
    EXPECT_EQ(closed.OverallStatus, "unreachable");
    ASSERT_FALSE(closed.Results.empty());
    EXPECT_EQ(closed.Results[0].ErrorCode, "NO_RESPONSE");

    // Probe IDs are checked before lookup: empty, path-like and unknown IDs each give these exact
    // errors.
    EXPECT_EQ(app->GetPortProbe("").errorText(), "probe ID is required");
    EXPECT_EQ(app->GetPortProbe("../sessions").errorText(), "invalid id \"../sessions\"");
    EXPECT_EQ(app->GetPortProbe("probe-unknown").errorText(), "PROBE_NOT_FOUND: no such probe");
}

}  // namespace
}  // namespace tarnwick
