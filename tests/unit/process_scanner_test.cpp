/*
 * Tests ProcessScanner and GameDetectionService against a fake process list and a fake endpoint
 * prober. Each fake process carries a PID, name, command line, working directory and sockets, and
 * the prober's minecraftPorts lists the ports that answer as Minecraft. As the cases show,
 * ScanForGames decides from the process name, command line, bound ports, files in the working
 * folder and probe answers. It returns one ProcessInfo per accepted server and fails only when the
 * process list cannot be read. GameDetectionService runs the same scan and turns it into per-game
 * statuses and events.
 */
#include "gamedetect/game_service.h"
#include "gamedetect/process_scanner.h"
#include "support/fake_endpoint_prober.h"
#include "support/fake_process_source.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The scanner is built from db, processes and prober, which are declared before it so they are
// initialised first; tests that need another process table build their own scanner.
struct Scanner : ::testing::Test {
    GamesDatabase db;
    FakeProcessSource processes;
    FakeEndpointProber prober;
    ProcessScanner scanner{db, processes, prober};
    TempDir dir;

    // Ordinary programs that must never be reported.
    void addNoise() {
        processes.add({1, "systemd", "/sbin/init"});
        // A shell on the Minecraft port and an IDE's Java process on its own port carry no game
        // evidence.
        processes.add({2, "bash", "bash -l", "", "", {tcpListen(2, 25565)}});
        processes.add({3, "java", "java -jar /opt/idea/lib/app.jar", "/home/u", "", {tcpListen(3, 63342)}});
    }
    // A failure is reported through EXPECT and turned into an empty list, so the test still
    // reaches its own checks.
    std::vector<ProcessInfo> scan() {
        auto results = scanner.ScanForGames();
        EXPECT_TRUE(results) << (results ? "" : results.errorText());
        return results ? *results : std::vector<ProcessInfo>{};
    }
};

std::string summary(const ProcessInfo& p) {
    return p.GameID + " " + std::to_string(p.PID) + " " + p.DetectedHost + ":" + std::to_string(p.DetectedPort);
}

}  // namespace

TEST_F(Scanner, FindsEachGameUnderItsWindowsAndLinuxNames) {
    struct Case {
        const char* name;
        const char* commandLine;
        ProcessSocket socket;
        const char* expected;
    } cases[] = {
        {"java.exe", R"("C:\Program Files\Java\bin\java.exe" -jar "C:\My Server\paper-1.20.jar" nogui)",
         tcpListen(0, 25565), "minecraft 100 127.0.0.1:25565"},
        {"java", "java -Xmx4G -jar paper-1.21.jar nogui", tcpListen(0, 25565), "minecraft 100 127.0.0.1:25565"},
        {"RustDedicated.exe", R"("D:\rust\RustDedicated.exe" -batchmode +server.port 28015)", udpBound(0, 28015),
         "rust 100 127.0.0.1:28015"},
        {"RustDedicated", "./RustDedicated -batchmode +server.port 28015 +server.identity x", udpBound(0, 28015),
         "rust 100 127.0.0.1:28015"},
        {"valheim_server.exe", "valheim_server.exe -nographics -batchmode -port 2456", udpBound(0, 2456),
         "valheim 100 127.0.0.1:2456"},
        {"valheim_server.x86_64", "./valheim_server.x86_64 -name x -port 2456 -world w", udpBound(0, 2456),
         "valheim 100 127.0.0.1:2456"},
        {"cs2.exe", "cs2.exe -dedicated +map de_dust2", udpBound(0, 27015), "cs2 100 127.0.0.1:27015"},
        {"cs2", "./cs2 -dedicated +game_alias csgo +map de_dust2", udpBound(0, 27015), "cs2 100 127.0.0.1:27015"},
        {"hlds.exe", "hlds.exe -game cstrike +maxplayers 16 +map de_dust2", udpBound(0, 27015),
         "cs16 100 127.0.0.1:27015"},
        {"hlds_linux", "./hlds_linux -game cstrike +port 27016", udpBound(0, 27016), "cs16 100 127.0.0.1:27016"},
        {"TerrariaServer.exe", "TerrariaServer.exe -port 7777 -world w.wld", tcpListen(0, 7777),
         "terraria 100 127.0.0.1:7777"},
    };
    // Every case uses a fresh table holding only init and the game process with PID 100, plus a
    // working directory that does not exist, so only the name, command line and socket decide.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProcessSource table;
        // The socket gets the PID of the process it is listed under.
        c.socket.ownerPid = 100;
        table.add({1, "systemd", "/sbin/init"});
        table.add({100, c.name, c.commandLine, (dir / "none").string(), "", {c.socket}});
        // Lets the Java cases pass the Minecraft probe on 25565.
        prober.minecraftPorts = {25565};
        ProcessScanner s(db, table, prober);
        auto results = s.ScanForGames();
        ASSERT_TRUE(results);
        ASSERT_EQ(results->size(), 1u);
        EXPECT_EQ(summary(results->front()), c.expected);
        // Name keeps the process name exactly as given, with or without .exe.
        EXPECT_EQ(results->front().Name, c.name);
    }
}

TEST_F(Scanner, ReportsNothingForOrdinaryPrograms) {
    addNoise();
    EXPECT_TRUE(scan().empty());
    // The Java program without any evidence was never probed.
    EXPECT_TRUE(prober.probes().empty());
}

TEST_F(Scanner, AcceptsPlainJavaThroughItsPortAndFolder) {
    // The folder holds a server.properties naming port 25565 and an accepted EULA; no port is set
    // to answer the probe here.
    std::filesystem::create_directories(dir / "srv");
    writeText(dir / "srv" / "server.properties", "server-port=25565\n");
    writeText(dir / "srv" / "eula.txt", "eula=true\n");
    processes.add(
        {40, "java.exe", "java.exe -Xmx2G -jar server.jar", (dir / "srv").string(), "", {tcpListen(40, 25565)}});
    processes.add(
        {41, "java.exe", "java.exe -Xmx2G -jar server.jar", (dir / "srv").string(), "", {tcpListen(41, 8080)}});
    // Both processes share the folder, but only PID 40 listens on the port the properties name, so
    // it alone is reported and PID 41 on 8080 is not.
    auto results = scan();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(summary(results[0]), "minecraft 40 127.0.0.1:25565");
    EXPECT_EQ(results[0].WorkingDir, (dir / "srv").string());
}

TEST_F(Scanner, ProcessesThatVanishOrHideAreSkipped) {
    // PIDs 50, 51 and 52 each set one of the trailing flags of the record, while 53 sets none and
    // is the only one reported.
    processes.add(
        {50, "RustDedicated", "RustDedicated -batchmode", "", "", {udpBound(50, 28015)}, 0, false, false, false, true});
    processes.add({51, "RustDedicated", "RustDedicated -batchmode", "", "", {udpBound(51, 28015)}, 0, true});
    processes.add({52, "RustDedicated", "RustDedicated -batchmode", "", "", {udpBound(52, 28015)}, 0, false, true});
    processes.add({53, "RustDedicated", "RustDedicated -batchmode", "", "", {udpBound(53, 28015)}});
    auto results = scan();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].PID, 53);
}

TEST_F(Scanner, FailsOnlyWhenTheProcessListCannotBeRead) {
    // A listing failure is the only error, and its text is prefixed with "failed to get processes:
    // ".
    processes.failListing("operation not permitted");
    auto results = scanner.ScanForGames();
    ASSERT_FALSE(results);
    EXPECT_EQ(results.errorText(), "failed to get processes: operation not permitted");
}

TEST_F(Scanner, OrdersServersOfOneGameOldestFirst) {
    for (int pid : {300, 200, 100, 400}) {
        // Start values are 1000 minus the PID, so PID 400 has the lowest, 600, and comes first.
        // The insertion order differs from the expected order, so only the sort can produce it.
        processes.add({pid,
                       "RustDedicated",
                       "RustDedicated -batchmode +server.port 28015",
                       "",
                       "",
                       {udpBound(pid, 28015 + pid / 100)},
                       static_cast<std::uint64_t>(1000 - pid)});
    }
    // Repeated scans keep the same order.
    for (int round = 0; round < 3; ++round) {
        auto results = scan();
        std::vector<int> pids;
        for (const auto& r : results) pids.push_back(r.PID);
        EXPECT_EQ(pids, (std::vector<int>{400, 300, 200, 100}));
    }
}

TEST_F(Scanner, AProgramOfTwoGamesIsReportedForTheFirstThatAcceptsIt) {
    GameConfig custom;
    custom.ID = "custom-java";
    custom.Name = "Java thing";
    custom.Enabled = custom.AutoDetect = true;
    custom.ProcessNames = {"java"};
    custom.Protocol = "tcp";
    custom.Cmdline.Indicators = {"java"};
    custom.Cmdline.StrongIndicators = {"java"};
    custom.Ports.PreferredProtocol = "tcp";
    custom.Scoring = {35, 10, 0, 20, 0, 10, 25};
    // The custom game accepts any process named java that has java in its command line.
    db.AddGame(custom);
    processes.add({60, "java", "java -jar paper-1.21.jar nogui", "", "", {tcpListen(60, 25565)}});
    processes.add({61, "java", "java -jar other.jar", "", "", {tcpListen(61, 9000)}});
    // Only 25565 answers as Minecraft, so PID 60 goes to minecraft. PID 61, which minecraft does
    // not accept, falls to custom-java, and each process appears only once.
    prober.minecraftPorts = {25565};
    auto results = scan();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(summary(results[0]), "minecraft 60 127.0.0.1:25565");
    EXPECT_EQ(summary(results[1]), "custom-java 61 127.0.0.1:9000");
}

TEST_F(Scanner, BedrockIsLookedForOnlyWithoutAJavaServer) {
    // PID 70 binds the Bedrock ports and is reported on 19132 under the Bedrock name; PID 71 on
    // 40000 is not reported.
    processes.add({70, "bedrock_server", "./bedrock_server", "", "", {udpBound(70, 19132), udpBound(70, 19133)}});
    processes.add({71, "bedrock_server", "./bedrock_server", "", "", {udpBound(71, 40000)}});
    auto results = scan();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(summary(results[0]), "minecraft 70 127.0.0.1:19132");
    EXPECT_EQ(results[0].GameName, "Minecraft Bedrock");

    // Once a Java server answers on 25565, the Bedrock servers are no longer reported and only PID
    // 72 remains.
    processes.add({72, "java", "java -jar paper-1.21.jar nogui", "", "", {tcpListen(72, 25565)}});
    prober.minecraftPorts = {25565};
    results = scan();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].PID, 72);
}

TEST_F(Scanner, AddsTheExtraPortsOfEachServer) {
    processes.add({80,
                   "RustDedicated",
                   "RustDedicated -batchmode +server.port 28015 +rcon.port 28016",
                   "",
                   "",
                   {udpBound(80, 28015)}});
    processes.add({81,
                   "valheim_server.x86_64",
                   "./valheim_server.x86_64 -port 2456",
                   "/srv/valheim",
                   "",
                   {udpBound(81, 2456), udpBound(81, 2457)}});
    // A Java server that also binds UDP 19132 gets that port as an extra Bedrock port.
    processes.add({82, "java", "java -jar paper-1.21.jar nogui", "", "", {tcpListen(82, 25565), udpBound(82, 19132)}});
    prober.minecraftPorts = {25565};
    auto results = scan();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].AdditionalPorts, (std::vector<ProcessPort>{{"Query", "udp", "127.0.0.1", 28017}}));
    EXPECT_EQ(results[1].AdditionalPorts, (std::vector<ProcessPort>{{"Query", "udp", "127.0.0.1", 2457}}));
    // WorkingDir comes from the process record even though the folder does not exist.
    EXPECT_EQ(results[1].WorkingDir, "/srv/valheim");
    EXPECT_EQ(results[2].AdditionalPorts, (std::vector<ProcessPort>{{"Bedrock", "udp", "127.0.0.1", 19132}}));
}

TEST(GameService, ReportsUnknownGamesAndFailedScans) {
    auto processes = std::make_shared<FakeProcessSource>();
    // The test keeps its own pointer to the shared process source so it can make listing fail
    // later.
    GameDetectionService service({processes, std::make_shared<FakeEndpointProber>(), {}});
    auto unknown = service.DetectGame("tetris");
    EXPECT_FALSE(unknown.IsRunning);
    EXPECT_EQ(unknown.Error, "game not found: tetris");
    EXPECT_FALSE(unknown.Game);
    processes->failListing("boom");
    auto failed = service.DetectGame("rust");
    EXPECT_FALSE(failed.IsRunning);
    EXPECT_EQ(failed.Error, "failed to get processes: boom");
    // The event still carries the requested game ID after a failed scan.
    EXPECT_EQ(gameStatusToEvent(failed).GameID, "rust");
}

TEST(GameService, ReportsABedrockServerAsMinecraftBedrockOverUdp) {
    auto processes = std::make_shared<FakeProcessSource>();
    processes->add({70, "bedrock_server", "./bedrock_server", "", "", {udpBound(70, 19132)}});
    GameDetectionService service({processes, std::make_shared<FakeEndpointProber>(), {}});
    auto event = gameStatusToEvent(service.DetectMinecraft());
    // The keys appear in this order; a Bedrock server is reported with game ID minecraft over UDP.
    EXPECT_EQ(encodeRecord(event).dump(),
              R"({"isRunning":true,"gameName":"Minecraft Bedrock","gameId":"minecraft","detectedHost":"127.0.0.1",)"
              R"("detectedPort":19132,"protocol":"udp","pid":70,"processName":"bedrock_server"})");
}

TEST(GameService, ScansOnceForEveryGame) {
    auto processes = std::make_shared<FakeProcessSource>();
    processes->add({80, "RustDedicated", "RustDedicated -batchmode", "", "", {udpBound(80, 28015)}});
    GameDetectionService service({processes, std::make_shared<FakeEndpointProber>(), {}});
    // There is one status per game in the database, six here, and only rust is running.
    auto statuses = service.ScanAllGames();
    ASSERT_EQ(statuses.size(), 6u);
    for (const auto& status : statuses) {
        EXPECT_EQ(status.IsRunning, status.Game->ID == "rust") << status.Game->ID;
    }
    EXPECT_EQ(statuses[3].Protocol, "udp");
    auto last = service.GetLastScanResults();
    ASSERT_TRUE(last);
    // The last results hold the one detected process.
    EXPECT_EQ(last->first.size(), 1u);
}
