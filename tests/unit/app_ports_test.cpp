#include "support/app_fixture.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(AppPorts, ProcessNameDefaultsAndForwardingPreconditions) {
    testing::AppFixture fixture;
    auto app = fixture.newApp();

    // Nothing to forward: the tunnel is not touched.
    EXPECT_EQ(app->StartPortForwarding().errorText(), "no ports configured");

    auto unknown = app->AddPort("tcp", 25565, 25565, "127.0.0.1", "");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->ProcessName, "unknown");

    GameStatusEvent game;
    game.IsRunning = true;
    game.ProcessName = "java";
    app->setLastGameStatus(game);
    auto named = app->AddPort("udp", 25565, 25565, "127.0.0.1", "");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->ProcessName, "java");
    // The forward set's first process name stands for the client.
    EXPECT_EQ(app->GetClientInfo()["client_purpose"], "unknown");

    // Forwards exist but no tunnel is up.
    EXPECT_EQ(app->StartPortForwarding().errorText(), "not connected to proxy");
    EXPECT_TRUE(app->StopPortForwarding());
    app->ClearPorts();
    EXPECT_TRUE(app->GetPorts().empty());
    EXPECT_EQ(app->GetClientInfo()["client_purpose"], "java");
}

}  // namespace
}  // namespace tarnwick
