// The client program serves its interface: the ready line names the address file, the file (0600) holds the
// address with the secret, the secret reaches neither output nor log, and the file goes when the client ends.

#include "support/bridge_client.h"
#include "support/process.h"
#include "support/tarnwickd.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

TEST(InterfaceAddress, TheReadyLineNamesAPrivateFileWithTheAddressAndItsSecret) {
    testing::Tarnwickd service;
    testing::TempDir home;
    std::map<std::string, std::string> env = {
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_RUNTIME_DIR", (home / "run").string()},
        {"TARNWICK_CA_FILE", service.caFile()},
        {"API_BASE_URL", service.api()},
        {"REGION_DISCOVERY_URL", service.api() + "/api/v1/client-region"},
    };
    testing::ChildProcess client(TARNWICK_PATH, {"--headless"}, env, true);
    auto line = client.readLine(30s);
    ASSERT_TRUE(line) << client.drainStderr();
    std::smatch ready;
    ASSERT_TRUE(std::regex_match(*line, ready, std::regex(R"(Interface: http://127\.0\.0\.1:(\d+)/ \(open the address in (.+)\))")))
        << *line;
    int port = std::stoi(ready[1]);
    std::filesystem::path file = ready[2].str();
    EXPECT_EQ(file, home / "run" / "tarnwick" / "interface-url");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    std::string url;
    std::getline(std::ifstream(file), url);
    const std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/?secret=";
    ASSERT_TRUE(url.starts_with(prefix)) << url;
    std::string secret = url.substr(prefix.size());
    EXPECT_EQ(secret.size(), 64u);

    auto handOver = testing::httpRequest(port, url.substr(url.find('/', 7)));
    EXPECT_EQ(handOver.status, 303);
    EXPECT_NE(handOver.header("Set-Cookie"), "");
    EXPECT_EQ(handOver.header("Location"), "/#" + secret);

    client.signal(SIGTERM);
    EXPECT_EQ(client.wait(15s), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    std::string log = client.drainStderr(200ms);
    EXPECT_NE(log.find("[BRIDGE] Interface served at http://127.0.0.1:" + std::to_string(port) + "/"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(secret), std::string::npos);
    EXPECT_FALSE(client.readLine(200ms).has_value());  // nothing else on standard output, the secret least of all
}

}  // namespace
}  // namespace tarnwick
