#include "connection/client_info.h"
#include "connection/forwarding.h"
#include "core/net/io_runtime.h"
#include "support/app_fixture.h"
#include "support/fake_connection.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(Forwarding, ProcessNameDefaultsAndAnnouncePreconditions) {
    IoRuntime io(1, 1);
    ProxyService proxy(io);
    PortManager ports;
    testing::FakeGameSource games;
    testing::FixedSystemInfo system;
    Forwarding forwarding(ports, proxy, games);

    // Nothing to forward: the tunnel is not touched.
    EXPECT_EQ(forwarding.announce().errorText(), "no ports configured");

    auto unknown = forwarding.add("tcp", 25565, 25565, "127.0.0.1", "");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->ProcessName, "unknown");

    GameStatusEvent game;
    game.IsRunning = true;
    game.ProcessName = "java";
    games.setStatus(game);
    auto named = forwarding.add("udp", 25565, 25565, "127.0.0.1", "");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->ProcessName, "java");
    // The forward set's first process name stands for the client.
    EXPECT_EQ(describeClient(system, ports.GetPorts(), games.selection())["client_purpose"], "unknown");

    // Forwards exist but no tunnel is up.
    EXPECT_EQ(forwarding.announce().errorText(), "not connected to proxy");
    ports.ClearPorts();
    EXPECT_TRUE(ports.GetPorts().empty());
    EXPECT_EQ(describeClient(system, ports.GetPorts(), games.selection())["client_purpose"], "java");
}

}  // namespace
}  // namespace tarnwick
