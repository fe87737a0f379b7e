// Real fakegame processes under the game programs' names, found by the procfs scanner with real probes.

#include "gamedetect/game_service.h"
#include "gamedetect/process_scanner.h"
#include "platform/linux/procfs_process_source.h"
#include "support/app_fixture.h"
#include "support/fakegame.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Fixture that runs the scanner against the live procfs source and a real network prober, so each
// test sees processes as the kernel reports them. The members are declared in dependency order, so
// db, processes and prober are built before scanner takes references to them.
struct ProcfsGames : ::testing::Test {
    TempDir dir;
    GamesDatabase db;
    ProcfsProcessSource processes;
    NetworkEndpointProber prober;
    ProcessScanner scanner{db, processes, prober};

    // The scan's result for one process (other tests on this machine may run game servers too).
    std::optional<ProcessInfo> scanFor(int pid) {
        // Scans every process on the machine. A failed scan is recorded as a test failure with its
        // error text and yields nullopt, the same result as the PID being absent from the results.
        auto results = scanner.ScanForGames();
        EXPECT_TRUE(results) << (results ? "" : results.errorText());
        if (!results) return std::nullopt;
        for (auto& r : *results) {
            // Only the entry for the given PID is returned; entries for unrelated game servers on
            // the host are skipped.
            if (r.PID == pid) return r;
        }
        return std::nullopt;
    }
};

}  // namespace

TEST_F(ProcfsGames, ReadsAProcessAsThePlatformShowsIt) {
    FakeGame game(dir / "srv", "RustDedicated", {"-batchmode", "+server.identity", "my server"});
    EXPECT_EQ(*processes.processName(game.pid()), "RustDedicated");
    EXPECT_EQ(*processes.executablePath(game.pid()), (dir / "srv" / "RustDedicated").string());
    // The argument that contains a space comes back double-quoted, so commandLine must quote
    // arguments when it joins argv and not simply put spaces between them.
    EXPECT_EQ(*processes.commandLine(game.pid()),
              (dir / "srv" / "RustDedicated").string() + R"( -batchmode +server.identity "my server")");
    EXPECT_EQ(*processes.workingDirectory(game.pid()), (dir / "srv").string());
    auto stat = processes.processStat(game.pid());
    ASSERT_TRUE(stat);
    EXPECT_TRUE(stat->running);
    // Only a nonzero start time is required here; its unit is not checked.
    EXPECT_GT(stat->startTime, 0u);
    auto sockets = processes.sockets(game.pid());
    ASSERT_TRUE(sockets);
    ASSERT_EQ(sockets->size(), 1u);
    EXPECT_EQ((*sockets)[0].type, kSocketUdp);
    EXPECT_EQ((*sockets)[0].localPort, game.udpPorts()[0]);
    EXPECT_EQ((*sockets)[0].localAddress, "0.0.0.0");
    EXPECT_EQ((*sockets)[0].ownerPid, game.pid());
    auto pids = processes.listProcesses();
    ASSERT_TRUE(pids);
    EXPECT_NE(std::find(pids->begin(), pids->end(), game.pid()), pids->end());
    // A PID far beyond any live process must give a false result, not a value and not an
    // exception.
    EXPECT_FALSE(processes.commandLine(999999999));
}

// server.properties and eula.txt in the working directory mark this java process as a game server.
// The scenario opens an HTTP port first and a status-answering port second, and the scan must
// report the second one (tcpPorts()[1]), not the web map.
TEST_F(ProcfsGames, FindsAMinecraftJavaServerBesideItsWebMap) {
    std::filesystem::create_directories(dir / "mc");
    writeText(dir / "mc" / "server.properties", "motd=A test\n");
    writeText(dir / "mc" / "eula.txt", "eula=true\n");
    Json scenario = {{"tcp", Json::array({{{"port", 0}, {"http", true}},
                                          {{"port", 0}, {"minecraftStatus", {{"description", "test"}}}}})},
                     {"udp", Json::array({{{"port", 0}}})}};
    FakeGame game(dir / "mc", "java", {"-Xmx1G", "-jar", "paper-1.21.jar", "nogui"}, scenario);
    auto found = scanFor(game.pid());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GameID, "minecraft");
    EXPECT_EQ(found->DetectedHost, "127.0.0.1");
    EXPECT_EQ(found->DetectedPort, game.tcpPorts()[1]);
    EXPECT_EQ(found->WorkingDir, (dir / "mc").string());
}

TEST_F(ProcfsGames, FindsDedicatedServersWithTheirPorts) {
    // Each case gives the program to impersonate, the expected game ID, an argv template and the
    // expected offset from the game port to the query port.
    struct Case {
        const char* program;
        const char* game;
        std::vector<std::string> args;  // "PORT" is the game port
        int queryOffset;                // 0: no query port
    } cases[] = {
        {"RustDedicated", "rust", {"-batchmode", "+server.port", "PORT", "+server.identity", "test"}, 1},
        {"valheim_server.x86_64",
         "valheim",
         {"-nographics", "-batchmode", "-name", "t", "-port", "PORT", "-world", "w"},
         1},
        {"cs2", "cs2", {"-dedicated", "+game_alias", "csgo", "+map", "de_dust2", "-port", "PORT"}, 0},
        {"hlds_linux", "cs16", {"-game", "cstrike", "+maxplayers", "16", "+map", "de_dust2", "+port", "PORT"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // A free UDP port is picked for each case and put in place of every "PORT" token. For
        // example, if 40000 is picked for the first case, "+server.port PORT" becomes
        // "+server.port 40000" and a query port of 40001 is expected.
        int port = pickFreePort(SOCK_DGRAM);
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(a == "PORT" ? std::to_string(port) : a);
        // The FakeGame is destroyed at the end of each loop iteration, so no case sees another
        // case's process. Its working directory is named after the expected game ID.
        FakeGame game(dir / c.game, c.program, args, {{"udp", Json::array({{{"port", port}}})}});
        auto found = scanFor(game.pid());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->GameID, c.game);
        EXPECT_EQ(found->Name, c.program);
        EXPECT_EQ(found->DetectedPort, port);
        // A queryOffset of 0 means the scanner must report no additional ports at all.
        if (c.queryOffset) {
            ASSERT_EQ(found->AdditionalPorts.size(), 1u);
            EXPECT_EQ(found->AdditionalPorts[0].Port, port + c.queryOffset);
        } else {
            EXPECT_TRUE(found->AdditionalPorts.empty());
        }
    }
}

TEST_F(ProcfsGames, FindsABedrockServerOnItsPort) {
    // Bedrock is recognised only on 19130-19140; the first port of the range that binds is used.
    std::unique_ptr<FakeGame> game;
    int port = 0;
    // Tries the ports in order and stops at the first FakeGame whose construction does not throw,
    // so a port already taken on the host only moves the search to the next one. If none binds,
    // port stays 0 and the assertion below fails.
    for (int candidate = 19132; candidate <= 19140 && !game; ++candidate) {
        try {
            game = std::make_unique<FakeGame>(dir / ("bedrock" + std::to_string(candidate)), "bedrock_server",
                                              std::vector<std::string>{},
                                              Json{{"udp", Json::array({{{"port", candidate}}})}});
            port = candidate;
        } catch (const std::exception&) {
        }
    }
    ASSERT_TRUE(game) << "no port of 19132-19140 was free";
    auto results = scanner.ScanForGames();
    ASSERT_TRUE(results);
    auto it =
        std::find_if(results->begin(), results->end(), [&](const ProcessInfo& p) { return p.PID == game->pid(); });
    // The skip is decided after the scan because the scanner's own results show whether a
    // Java-edition server is running on the host. When one is, the bedrock process is not expected
    // in the results.
    if (std::any_of(results->begin(), results->end(), [](const ProcessInfo& p) { return p.GameName == "Minecraft"; })) {
        GTEST_SKIP() << "a Minecraft Java server runs on this machine; Bedrock is not looked for then";
    }
    ASSERT_NE(it, results->end());
    EXPECT_EQ(it->GameName, "Minecraft Bedrock");
    EXPECT_EQ(it->DetectedPort, port);
}

TEST_F(ProcfsGames, AJavaProgramThatIsNoServerIsNeitherReportedNorProbedAgain) {
    // An indicator on the command line, but its port answers neither as a web server nor as Minecraft.
    Json scenario = {{"tcp", Json::array({{{"port", 0}}})}};
    // The jar name on the command line is the only hint. The single TCP port in the scenario
    // answers neither HTTP nor a status request.
    FakeGame game(dir / "tool", "java", {"-cp", "libs/paper-api.jar", "Tool"}, scenario);
    std::string endpoint = "127.0.0.1:" + std::to_string(game.tcpPorts()[0]);
    {
        // The first scan probes the endpoint, logs the rejection with its PID and endpoint, and
        // leaves the process out of the results.
        LogCapture log;
        EXPECT_FALSE(scanFor(game.pid()));
        EXPECT_TRUE(
            log.contains("Minecraft status rejected PID " + std::to_string(game.pid()) + " endpoint " + endpoint));
    }
    // A fresh capture for the second scan. The endpoint is now remembered as failed, so it is
    // skipped with its own log line, and the rejection message must not appear a second time.
    LogCapture log;
    EXPECT_FALSE(scanFor(game.pid()));
    EXPECT_TRUE(log.contains("endpoint " + endpoint + " failed the checks recently; not probed again"));
    EXPECT_FALSE(log.contains("Minecraft status rejected PID " + std::to_string(game.pid())));
}

// Runs the whole app with the procfs source and the network prober plugged into its environment,
// and a 20 ms monitor interval so that the start and stop of the game are noticed quickly.
TEST(ProcfsMonitor, EmitsGameStatusWhenAServerStartsAndStops) {
    AppFixture fixture;
    fixture.env.processes = std::make_shared<ProcfsProcessSource>();
    fixture.env.endpointProber = std::make_shared<NetworkEndpointProber>();
    fixture.env.gameMonitorInterval = 20ms;
    RecordingShell shell;
    auto app = fixture.newApp();
    app->startup(shell);
    // The game is selected before its process starts, so the first running event has to come from
    // the monitor noticing the new process.
    app->SetSelectedGame("valheim");
    int port = pickFreePort(SOCK_DGRAM);
    auto game =
        std::make_unique<FakeGame>(fixture.dir / "valheim", "valheim_server.x86_64",
                                   std::vector<std::string>{"-nographics", "-batchmode", "-port", std::to_string(port)},
                                   Json{{"udp", Json::array({{{"port", port}}})}});
    int pid = game->pid();
    // Looks for a game:status event for valheim in the given state. A running event must carry the
    // fake game's PID; a stopped one must carry 0 or no pid, since value() falls back to 0.
    auto eventFor = [&](bool running) {
        for (const auto& [name, payload] : shell.eventsNamed("game:status")) {
            if (payload["isRunning"] == running && payload.value("pid", 0) == (running ? pid : 0) &&
                payload["gameId"] == "valheim") {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return eventFor(true); }));
    auto status = app->GetGameStatus();
    EXPECT_EQ(status.DetectedPort, port);
    EXPECT_EQ(status.ProcessName, "valheim_server.x86_64");
    EXPECT_EQ(status.WorkingDir, (fixture.dir / "valheim").string());
    // Destroying the FakeGame ends the process, and the monitor must then emit a stopped event.
    game.reset();
    ASSERT_TRUE(waitUntil([&] { return eventFor(false); }));
    app->shutdown();
}
