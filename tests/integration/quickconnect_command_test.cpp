// `tarnwick quick-connect` as a user on a host without a desktop runs it, with a fakegame Minecraft server.

#include "support/fakegame.h"
#include "support/loopback_servers.h"
#include "support/process.h"
#include "support/tarnwickd.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Fixture that runs the tarnwick binary as child processes against one tarnwickd, with the home,
// config, data and runtime directories inside a temporary home.
class QuickConnectCommand : public ::testing::Test {
protected:
    QuickConnectCommand() : service(testing::TarnwickdOptions{1, true}) {}

    // Every child gets the same HOME and XDG directories, so the login state written by one child
    // is read by the next. The CA file and the URLs point the client at the test service.
    std::map<std::string, std::string> environment() const {
        return {{"HOME", home.path().string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_RUNTIME_DIR", (home / "run").string()},
                {"TARNWICK_CA_FILE", service.caFile()},
                {"API_BASE_URL", service.api()},
                {"REGION_DISCOVERY_URL", service.api() + "/api/v1/client-region"}};
    }

    std::unique_ptr<testing::ChildProcess> start(const std::vector<std::string>& args, const std::string& input = "") {
        return std::make_unique<testing::ChildProcess>(TARNWICK_PATH, args, environment(), true, input);
    }

    // Logs in as the demo user from the service's ready data; the password goes through stdin with
    // a trailing newline. Any exit other than 0 within 20 s fails the test, with stderr attached
    // to the message.
    void signIn() {
        auto login = start({"login", "--email", service.ready()["demoUser"]["email"], "--password-stdin"},
                           service.ready()["demoUser"]["password"].get<std::string>() + "\n");
        // value_or(-1) makes a child that is still running after the timeout count as -1, so it
        // never passes as a success.
        ASSERT_EQ(login->wait(20s).value_or(-1), 0) << login->drainStderr(200ms);
    }

    testing::Tarnwickd service;
    testing::TempDir home;
    testing::TempDir games;
};

TEST_F(QuickConnectCommand, ExposesTheRunningGameUntilInterrupted) {
    auto notSignedIn = start({"quick-connect"});
    // Before sign-in, quick-connect exits with 1 and names the reason on stderr.
    EXPECT_EQ(notSignedIn->wait(20s).value_or(-1), 1);
    EXPECT_NE(notSignedIn->drainStderr(200ms).find("tarnwick quick-connect: not authenticated"), std::string::npos);

    signIn();
    auto nothing = start({"quick-connect", "--game", "minecraft"});
    EXPECT_EQ(nothing->wait(20s).value_or(-1), 1);
    EXPECT_NE(nothing->drainStderr(200ms).find("tarnwick quick-connect: game is not running"), std::string::npos);
    auto unknown = start({"quick-connect", "--game", "chess"});
    // An unknown game ID also exits with 1; its message is not checked.
    EXPECT_EQ(unknown->wait(20s).value_or(-1), 1);

    // A server folder as Minecraft leaves it, which tells this java process apart from other Java programs.
    std::filesystem::create_directories(games / "mc");
    std::ofstream(games / "mc" / "server.properties") << "motd=A test\n";
    std::ofstream(games / "mc" / "eula.txt") << "eula=true\n";
    testing::FakeGame minecraft(games / "mc", "java", {"-Xmx1G", "-jar", "paper-1.21.jar", "nogui"});
    // --new-token forces a fresh token, so usedExistingToken must be false. The first stdout line
    // is the JSON result, and the command keeps running after printing it.
    auto connected = start({"quick-connect", "--new-token"});
    auto line = connected->readLine(30s);
    ASSERT_TRUE(line) << connected->drainStderr(200ms);
    auto result = parseJson(*line);
    ASSERT_TRUE(result) << *line;
    EXPECT_EQ((*result)["success"], true);
    EXPECT_EQ((*result)["minecraftPort"], minecraft.tcpPorts().front());
    EXPECT_EQ((*result)["usedExistingToken"], false);
    EXPECT_FALSE(result->contains("token"));
    std::string address = (*result)["externalAddress"];

    // A friend reaches the game through the relay.
    int fd = testing::connectTcp(address.substr(0, address.find(':')), std::stoi(address.substr(address.find(':') + 1)));
    ASSERT_GE(fd, 0);
    // The explicit length of 19 is needed because the literal contains a NUL byte, where the
    // string would otherwise end.
    const std::string statusRequest("\x10\x00\xff\x05\x09" "127.0.0.1" "\x63\xdd\x01\x01\x00", 19);
    ASSERT_TRUE(testing::sendAll(fd, statusRequest));
    // Any 16 bytes returned within 5000 ms show that the relay carried the request to the fake
    // game and back; their content is not checked.
    EXPECT_FALSE(testing::receiveExactly(fd, 16, 5000).empty());
    ::close(fd);

    ::kill(connected->pid(), SIGTERM);
    // SIGTERM must end the command with exit code 0. The status query after it expects a null
    // session.
    EXPECT_EQ(connected->wait(20s).value_or(-1), 0);
    auto status = start({"status"});
    auto statusLine = status->readLine(20s);
    ASSERT_TRUE(statusLine);
    EXPECT_EQ((*parseJson(*statusLine))["session"], nullptr);  // a clean disconnect forgets the session
}


TEST_F(QuickConnectCommand, TheClientExposesAGameOnceItRuns) {
    signIn();
    // A Rust server: the other tests of this file run Minecraft servers, possibly at the same time.
    int port = testing::pickFreePort(SOCK_DGRAM);
    testing::FakeGame rust(games / "rust", "RustDedicated", {"-batchmode", "+server.port", std::to_string(port)},
                           {{"udp", Json::array({{{"port", port}}})}});
    // The runtime directory is created with owner-only permissions before the headless client
    // starts.
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);

    // In headless mode the client first prints an interface line and then the quick-connect JSON
    // result; the result may take up to 60 s.
    auto client = start({"--headless", "--quick-connect", "rust"});
    auto interfaceLine = client->readLine(30s);
    ASSERT_TRUE(interfaceLine) << client->drainStderr(200ms);
    // rfind with position 0 returns 0 only when the line begins with the prefix.
    EXPECT_EQ(interfaceLine->rfind("Interface: http://127.0.0.1:", 0), 0u) << *interfaceLine;
    auto line = client->readLine(60s);
    ASSERT_TRUE(line) << client->drainStderr(200ms);
    auto result = parseJson(*line);
    ASSERT_TRUE(result) << *line;
    EXPECT_EQ((*result)["success"], true) << *line;
    EXPECT_FALSE(result->contains("token"));

    ::kill(client->pid(), SIGTERM);
    EXPECT_EQ(client->wait(20s).value_or(-1), 0) << client->drainStderr(200ms);

    // Signed out, the client still runs and says why nothing was exposed.
    auto logout = start({"logout"});
    ASSERT_EQ(logout->wait(20s).value_or(-1), 0);
    // Started after logout, the client must still print its first line. Stderr is then gathered in
    // 100 ms slices, at most 100 times (about 10 s), until the quick-connect error prefix appears.
    auto signedOut = start({"--headless", "--quick-connect", "rust"});
    ASSERT_TRUE(signedOut->readLine(30s));
    std::string errors;
    for (int i = 0; i < 100 && errors.find("tarnwick: quick connect:") == std::string::npos; ++i) {
        errors += signedOut->drainStderr(100ms);
    }
    EXPECT_NE(errors.find("tarnwick: quick connect: not authenticated"), std::string::npos) << errors;
    ::kill(signedOut->pid(), SIGTERM);
    EXPECT_EQ(signedOut->wait(20s).value_or(-1), 0);
}

}  // namespace
}  // namespace tarnwick
