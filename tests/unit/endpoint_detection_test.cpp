/*
 * Tests of choosing one host and port for a game process from its sockets, its command line and a
 * server.properties file, with fakes for the process list and the network probes. The Endpoints
 * fixture builds a DetectionContext from a games database, a FakeProcessSource, a
 * FakeEndpointProber and an EndpointCache whose clock reads the fixture's now, so a test moves
 * time by adding to now. Around the main search it checks host normalisation, candidate ranking,
 * reading server.properties, the extra ports reported beside the game port, and the Bedrock port
 * scores.
 */
#include "gamedetect/endpoint_detection.h"
#include "gamedetect/extra_ports.h"
#include "gamedetect/games_database.h"
#include "gamedetect/minecraft_bedrock.h"
#include "gamedetect/minecraft_endpoint.h"
#include "support/fake_endpoint_prober.h"
#include "support/fake_process_source.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

struct Endpoints : ::testing::Test {
    GamesDatabase db;
    FakeProcessSource processes;
    FakeEndpointProber prober;
    // The clock starts at a fixed point and only moves when a test adds to now.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
    // As the tests show, a found endpoint is reused for 30 s. A failed probe is not repeated 5 s
    // later but is again 66 s later.
    EndpointCache cache{EndpointCacheTiming{30s, 60s}, [this] { return now; }};
    DetectionContext context{processes, prober, cache};
    TempDir dir;

    // Uses the pid as the start time as well. ProcessIdentity{22, 999} below is therefore a
    // different process from find(22, ...).
    Result<DetectedEndpoint> find(int pid, const std::string& commandLine, const char* game) {
        return findListeningPortForGame(context, ProcessIdentity{pid, static_cast<std::uint64_t>(pid)}, commandLine,
                                        *db.GetGame(game));
    }
};

// Renders either outcome as text, so one EXPECT_EQ checks the host and port or the exact error.
std::string endpoint(const Result<DetectedEndpoint>& found) {
    if (!found) return "error: " + found.errorText();
    return found->Host + ":" + std::to_string(found->Port);
}

}  // namespace

TEST(HostNormalisation, WildcardsBecomeLoopbackAndBracketsGo) {
    // Empty, blank, "*" and both wildcard forms, with or without brackets or spaces, all become
    // 127.0.0.1.
    for (const char* wildcard : {"", " ", "*", "::", "[::]", "0.0.0.0", " 0.0.0.0 "}) {
        EXPECT_EQ(normalizeDetectedHost(wildcard), "127.0.0.1") << wildcard;
    }
    EXPECT_EQ(normalizeDetectedHost("[fe80::1]"), "fe80::1");
    EXPECT_EQ(normalizeDetectedHost("192.168.1.20"), "192.168.1.20");
}

TEST_F(Endpoints, TakesTheCommandLineAddressForAWildcardSocket) {
    // The fields used here are the pid, the process name, the command line, the working folder
    // (where server.properties is looked for) and the sockets.
    processes.add({10,
                   "TerrariaServer",
                   "TerrariaServer -port 7777 -ip 192.168.1.5 -world w.wld",
                   "",
                   "",
                   {tcpListen(10, 7777, "0.0.0.0")}});
    EXPECT_EQ(endpoint(find(10, "TerrariaServer -port 7777 -ip 192.168.1.5 -world w.wld", "terraria")),
              "192.168.1.5:7777");
}

TEST_F(Endpoints, TrustsACommandLineAddressAndPortWithoutASocket) {
    // The trailing flag makes reading its sockets fail, as the permission-denied case below shows.
    // The +ip and +port on the command line still give the endpoint.
    processes.add({11, "hlds_linux", "", "", "", {}, 0, false, false, true});
    EXPECT_EQ(endpoint(find(11, "./hlds_linux -game cstrike +ip 10.0.0.2 +port 27016", "cs16")), "10.0.0.2:27016");
}

TEST_F(Endpoints, RanksSocketsByTheGamesRules) {
    processes.add({12,
                   "cs2",
                   "",
                   "",
                   "",
                   {udpBound(12, 40000), udpBound(12, 27020), tcpListen(12, 27015), udpBound(12, 27016),
                    udpBound(12, 27016, "::"), udpBound(99, 27015)}});
    EXPECT_EQ(endpoint(find(12, "cs2 -dedicated", "cs2")), "127.0.0.1:27016");
    // A port named on the command line wins over every rule.
    now += 31s;  // past the remembered endpoint
    EXPECT_EQ(endpoint(find(12, "cs2 -dedicated -port 40000", "cs2")), "127.0.0.1:40000");
}

TEST_F(Endpoints, RankingPutsTheEarliestOfTheBestFirst) {
    auto candidates = rankPortCandidates({udpBound(1, 5000), udpBound(1, 27017), udpBound(1, 6000), udpBound(1, 27015),
                                          udpBound(1, 6000), udpBound(1, 27017, "10.0.0.1")},
                                         1, *db.GetGame("cs2"), std::nullopt);
    std::vector<std::string> order;
    for (const auto& c : candidates)
        order.push_back(c.host + ":" + std::to_string(c.port) + "=" + std::to_string(c.score));
    EXPECT_EQ(order, (std::vector<std::string>{"127.0.0.1:27015=100", "127.0.0.1:27017=80", "10.0.0.1:27017=80",
                                               "127.0.0.1:5000=50", "127.0.0.1:6000=50"}));
}

TEST_F(Endpoints, ReportsWhyNoEndpointWasFound) {
    processes.add({13, "RustDedicated", "", "", "", {tcpListen(13, 28015)}});
    // This game needs a udp port, and the process only listens on tcp.
    EXPECT_EQ(endpoint(find(13, "RustDedicated", "rust")), "error: no candidate udp port found for PID 13");
    processes.add({14, "RustDedicated", "", "", "", {}, 0, false, false, true});
    EXPECT_EQ(endpoint(find(14, "RustDedicated", "rust")),
              "error: failed to get connections for PID 14: permission denied");
}

TEST_F(Endpoints, MinecraftTakesTheServerPortOfItsPropertiesWithoutProbing) {
    // A comment line, spaces around '=' and unrelated keys are all tolerated.
    writeText(dir / "server.properties", "# comment\nmotd=hi\nserver-port = 25570\nrcon.port=25575\n");
    processes.add(
        {20, "java", "", dir.path().string(), "", {tcpListen(20, 8123), tcpListen(20, 25565), tcpListen(20, 25570)}});
    // 25570 comes from server-port, so the probe is never called even though 25565 is also
    // listening.
    EXPECT_EQ(endpoint(find(20, "java -jar paper-1.20.jar nogui", "minecraft")), "127.0.0.1:25570");
    EXPECT_TRUE(prober.probes().empty());
}

TEST_F(Endpoints, MinecraftProbesTheBestCandidateFirstAndSkipsWebServers) {
    // The working folder does not exist, so there is no properties file and the candidates must be
    // probed. The prober reports 8123 as answering HTTP.
    processes.add({21, "java", "", (dir / "none").string(), "", {tcpListen(21, 8123), tcpListen(21, 25565)}});
    prober.httpPorts = {8123};
    EXPECT_EQ(endpoint(find(21, "java -jar paper.jar", "minecraft")),
              "error: no endpoint passed Minecraft status check for PID 21");
    // The best candidate, 25565, is checked for HTTP first and then for a status reply. 8123
    // answers HTTP, so it never gets a status probe.
    EXPECT_EQ(prober.probes(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"http", "127.0.0.1:25565"}, {"minecraft", "127.0.0.1:25565"}, {"http", "127.0.0.1:8123"}}));
}

TEST_F(Endpoints, AFailedProbeIsNotRepeatedForTheSameProcessForAWhile) {
    processes.add({22, "java", "", (dir / "none").string(), "", {tcpListen(22, 25565)}});
    EXPECT_FALSE(find(22, "java -jar paper.jar", "minecraft"));
    // One HTTP probe and one status probe on 25565.
    EXPECT_EQ(prober.probes().size(), 2u);
    now += 5s;
    EXPECT_FALSE(find(22, "java -jar paper.jar", "minecraft"));
    // 5 s later the failure is still remembered, so nothing is probed again.
    EXPECT_EQ(prober.probes().size(), 2u);
    // The same process id with another start time is another process.
    EXPECT_FALSE(
        findListeningPortForGame(context, ProcessIdentity{22, 999}, "java -jar paper.jar", *db.GetGame("minecraft")));
    // A different start time misses the remembered failure, and both probes run again.
    EXPECT_EQ(prober.probes().size(), 4u);
    // 66 s after the failure, probing resumes, and this time 25565 answers.
    now += 61s;
    prober.minecraftPorts = {25565};
    EXPECT_EQ(endpoint(find(22, "java -jar paper.jar", "minecraft")), "127.0.0.1:25565");
}

TEST_F(Endpoints, RconPortIsExcludedUnlessNothingElseIsLeft) {
    // server-port 30000 has no socket. The rcon port 25575 would pass the probe but is left out
    // while 25599 remains.
    writeText(dir / "server.properties", "server-port=30000\nrcon.port=25575\n");
    processes.add({23, "java", "", dir.path().string(), "", {tcpListen(23, 25575), tcpListen(23, 25599)}});
    prober.minecraftPorts = {25575, 25599};
    EXPECT_EQ(endpoint(find(23, "java -jar paper.jar", "minecraft")), "127.0.0.1:25599");
}

TEST_F(Endpoints, AFoundEndpointIsRememberedForThirtySecondsPerGame) {
    processes.add({24, "RustDedicated", "", "", "", {udpBound(24, 28015)}});
    ASSERT_EQ(endpoint(find(24, "RustDedicated", "rust")), "127.0.0.1:28015");
    // socketReads counts how many times pid 24's sockets were read.
    int reads = processes.socketReads(24);
    now += 29s;
    ASSERT_EQ(endpoint(find(24, "RustDedicated", "rust")), "127.0.0.1:28015");
    EXPECT_EQ(processes.socketReads(24), reads);
    now += 2s;
    ASSERT_EQ(endpoint(find(24, "RustDedicated", "rust")), "127.0.0.1:28015");
    // At 31 s the remembered endpoint has expired, so the sockets are read exactly once more.
    EXPECT_EQ(processes.socketReads(24), reads + 1);
}

TEST(ServerProperties, ReadsPortsFromAQuotedFolder) {
    TempDir dir;
    // Unparsable values are skipped without overriding a valid one, so the ports come out as 25590
    // and 25591.
    writeText(dir / "server.properties", "server-port=abc\nserver-port=25590\nrcon.port=25591\nrcon.port=x\n");
    // The folder is given in quotes with surrounding spaces, and these are stripped before the
    // file is read.
    auto ports = getServerPropertiesPorts("  \"" + dir.path().string() + "\" ");
    ASSERT_TRUE(ports);
    EXPECT_EQ(ports->serverPort, 25590);
    EXPECT_EQ(ports->rconPort, 25591);
    EXPECT_FALSE(getServerPropertiesPorts(""));
    EXPECT_FALSE(getServerPropertiesPorts((dir / "missing").string()));
}

TEST(ExtraPorts, GeyserTakesTheBestBedrockPort) {
    // Of the two udp ports, 19132 is chosen. The tcp socket on 19133 is not a candidate.
    std::vector<ProcessSocket> sockets = {udpBound(1, 19135), udpBound(1, 19132), tcpListen(1, 19133)};
    auto ports = findMinecraftJavaAdditionalPorts(sockets, 1, "");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0], (ProcessPort{"Bedrock", "udp", "127.0.0.1", 19132}));
    EXPECT_TRUE(findMinecraftJavaAdditionalPorts({udpBound(1, 19200)}, 1, "").empty());
}

TEST(ExtraPorts, VoiceChatNeedsItsConfigurationFile) {
    TempDir dir;
    std::vector<ProcessSocket> sockets = {udpBound(1, 24454, "::")};
    // The voice chat socket alone reports nothing. Once the configuration file names port 24454,
    // it is reported, with "::" turned into loopback.
    EXPECT_TRUE(findMinecraftJavaAdditionalPorts(sockets, 1, dir.path().string()).empty());
    std::filesystem::create_directories(dir / "plugins" / "voicechat");
    writeText(dir / "plugins" / "voicechat" / "voicechat-server.properties", "port=24454\n");
    auto ports = findMinecraftJavaAdditionalPorts(sockets, 1, dir.path().string());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0], (ProcessPort{"Voice Chat", "udp", "127.0.0.1", 24454}));
}

TEST(ExtraPorts, RustQueryPort) {
    struct Case {
        const char* commandLine;
        int gamePort;
        int queryPort;  // 0: none
    } cases[] = {
        {"RustDedicated +server.port 28015", 28015, 28016},
        {"RustDedicated +server.port 28015 +rcon.port 28016", 28015, 28017},
        {"RustDedicated +server.port 28015 +RCON.PORT=28020", 28015, 28021},
        {"RustDedicated +server.queryport 28030 +rcon.port 28016", 28015, 28030},
        {"RustDedicated +server.queryport 28015", 28015, 0},
        {"RustDedicated +server.queryport 99999", 28015, 28016},
        {"RustDedicated", 65535, 0},
    };
    // In these cases an explicit queryport wins unless it equals the game port (then there is
    // none) or is out of range. Otherwise the query port is one past the higher of the game and
    // rcon ports: 28016, 28017, or 28021 for rcon 28020. The rcon key matches in any case and in
    // the '=' form. Game port 65535 gives nothing, as 65536 is out of range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        auto ports = findRustAdditionalPorts(c.commandLine, "10.0.0.3", c.gamePort);
        if (c.queryPort == 0) {
            EXPECT_TRUE(ports.empty());
        } else {
            ASSERT_EQ(ports.size(), 1u);
            EXPECT_EQ(ports[0], (ProcessPort{"Query", "udp", "10.0.0.3", c.queryPort}));
        }
    }
}

TEST(ExtraPorts, ValheimQueryPortFollowsTheGamePort) {
    // The query port is the game port plus one. 65535 has no next port, and 0 gives nothing.
    EXPECT_EQ(findValheimAdditionalPorts("127.0.0.1", 2456),
              (std::vector<ProcessPort>{{"Query", "udp", "127.0.0.1", 2457}}));
    EXPECT_TRUE(findValheimAdditionalPorts("127.0.0.1", 65535).empty());
    EXPECT_TRUE(findValheimAdditionalPorts("127.0.0.1", 0).empty());
}

TEST(Bedrock, PortScoresAndEndpoint) {
    EXPECT_EQ(minecraftBedrockPortScore(19132), 100);
    EXPECT_EQ(minecraftBedrockPortScore(19133), 90);
    EXPECT_EQ(minecraftBedrockPortScore(19130), 70);
    EXPECT_EQ(minecraftBedrockPortScore(19141), 0);
    // 19132 belongs to pid 6 and is ignored. Of pid 5's ports, 19133 scores 90 and so beats 19134.
    auto found = findMinecraftBedrockEndpoint({udpBound(5, 19134), udpBound(5, 19133), udpBound(6, 19132)}, 5);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Port, 19133);
}
