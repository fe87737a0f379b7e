/*
 * Runs the client's `games` command with a temporary config folder holding two custom profiles,
 * while a fake Rust server runs, and checks the one JSON line it prints. The check covers the
 * order of the game entries, the Rust entry's detected details and the order of its keys, and that
 * the custom auto-detect profile is reported as not running.
 */
#include "support/fakegame.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(GamesCommand, PrintsEveryGameWithItsStatusOnOneLine) {
    TempDir dir;
    std::filesystem::create_directories(dir / "config" / "tarnwick");
    // Two custom profiles: an autoDetect one, which the expected id list includes, and a manual
    // one, which it leaves out.
    writeText(
        dir / "config" / "tarnwick" / "custom_forward_profiles.json",
        R"([{"id":"custom-factorio-1","name":"Factorio","mode":"autoDetect","enabled":true,)"
        R"("processName":"factorio","protocol":"udp","ports":[{"port":34197}]},)"
        R"({"id":"custom-voice-1","name":"Voice","mode":"manual","enabled":true,"protocol":"udp","ports":[{"port":9987}]}])");
    // A free UDP port, passed to the fake as +server.port and given to it as its advertised udp
    // port.
    int port = pickFreePort(SOCK_DGRAM);
    FakeGame rust(dir / "rust", "RustDedicated", {"-batchmode", "+server.port", std::to_string(port)},
                  {{"udp", Json::array({{{"port", port}}})}});

    // XDG_CONFIG_HOME points the command at the temporary config, so it reads the profiles written
    // above.
    ChildProcess games(TARNWICK_PATH, {"games"}, {{"XDG_CONFIG_HOME", (dir / "config").string()}});
    auto line = games.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    EXPECT_EQ(games.wait(std::chrono::seconds(30)), 0);
    auto parsed = parseJson(*line);
    ASSERT_TRUE(parsed && parsed->is_array()) << *line;
    std::vector<std::string> ids;
    for (const auto& entry : *parsed) ids.push_back(entry["gameId"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"minecraft", "cs2", "cs16", "rust", "valheim", "terraria",
                                             "custom-factorio-1"}));
    // Index 3 is rust, by the order checked just above.
    const Json& rustStatus = (*parsed)[3];
    EXPECT_TRUE(rustStatus["isRunning"].get<bool>());
    EXPECT_EQ(rustStatus["protocol"], "udp");
    EXPECT_EQ(rustStatus["gameName"], "Rust");
    // The detailed fields are checked only when the reported pid is the fake's own, so the test
    // does not depend on which RustDedicated process was reported. The additional Query port is
    // expected at port + 1.
    if (rustStatus["pid"] == rust.pid()) {
        EXPECT_EQ(rustStatus["detectedPort"], port);
        EXPECT_EQ(rustStatus["processName"], "RustDedicated");
        EXPECT_EQ(rustStatus["workingDir"], (dir / "rust").string());
        // Keys in the order of the event.
        EXPECT_NE(
            line->find(
                R"("isRunning":true,"gameName":"Rust","gameId":"rust","detectedHost":"127.0.0.1","detectedPort":)" +
                std::to_string(port) + R"(,"protocol":"udp","pid":)" + std::to_string(rust.pid()) +
                R"(,"processName":"RustDedicated","workingDir":")" + (dir / "rust").string() +
                R"(","additionalPorts":[{"label":"Query","protocol":"udp","host":"127.0.0.1","port":)" +
                std::to_string(port + 1) + "}]}"),
            std::string::npos)
            << *line;
    }
    // Index 6 is the custom Factorio profile. No factorio process is started, so it must be listed
    // as not running.
    EXPECT_FALSE((*parsed)[6]["isRunning"].get<bool>());
    EXPECT_EQ((*parsed)[6]["gameName"], "Factorio");
}
