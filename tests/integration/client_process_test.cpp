// The client program itself, started as a user would, against tarnwickd.

#include "support/process.h"
#include "support/tarnwickd.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Waits until the client's standard error contains the text.
bool waitForLog(testing::ChildProcess& client, const std::string& text, std::chrono::milliseconds timeout) {
    // The deadline is checked only between reads, so the wait can run past the timeout by up to
    // one 100 ms drain.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (client.drainStderr(100ms).find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(ClientProcess, ChoosesTheRegionAndAReachableEndpointThenStopsCleanly) {
    testing::Tarnwickd service;
    // Listener 0 answers the ping with 503, so the client has to pass over the first endpoint and
    // settle on api(1), which the region log check below expects.
    service.inject({{"path", "/api/v1/ping"}, {"listener", 0}, {"status", 503}});
    testing::TempDir home;
    // Every per-user folder points into the temporary home, so the run reads and writes nothing
    // outside it. Both regions list the same two endpoints in the same order.
    std::map<std::string, std::string> env = {
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_RUNTIME_DIR", (home / "run").string()},
        {"TARNWICK_CA_FILE", service.caFile()},
        {"API_BASE_URLS_EU", service.api(0) + "," + service.api(1)},
        {"API_BASE_URLS_RU", service.api(0) + "," + service.api(1)},
        {"REGION_DISCOVERY_URL", service.api(1) + "/api/v1/client-region"},
    };
    testing::ChildProcess client(TARNWICK_PATH, {"--headless"}, env, true);
    EXPECT_TRUE(waitForLog(client, "[REGION] Active runtime region=eu api=" + service.api(1), 20s))
        << client.drainStderr();
    EXPECT_TRUE(waitForLog(client, "[APP] Application started", 10s)) << client.drainStderr();

    // A clean stop means exit status 0, the shutdown log line, and the settings file written under
    // XDG_CONFIG_HOME.
    client.signal(SIGTERM);
    EXPECT_EQ(client.wait(10s), 0);
    std::string log = client.drainStderr(200ms);
    EXPECT_NE(log.find("[APP] Application shutting down"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(home / "config" / "tarnwick" / "update_settings.json"));
}

}  // namespace
}  // namespace tarnwick
