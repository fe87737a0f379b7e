// Exposing a local Minecraft server: which ports it publishes, the voice-chat plugin's configuration, and the
// checks and outcomes of an attempt, with the tunnel replaced by a recording stand-in.

#include "app/minecraft_forwarding.h"
#include "gameservers/minecraft/minecraft_server_manager.h"
#include "gameservers/minecraft/server_process.h"
#include "gameservers/minecraft/voice_chat_config.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <mutex>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// Fixes the ID "s1" and port 25570. Plugins get only a file name, so detection must work from the
// file name alone.
MinecraftServer serverWith(std::vector<std::string> pluginFiles) {
    MinecraftServer server;
    server.ID = "s1";
    server.Port = 25570;
    for (auto& file : pluginFiles) server.InstalledPlugins.push_back(InstalledPlugin{"", "", "", "", file, ""});
    return server;
}

TEST(MinecraftForwardTargets, PluginsAddTheirUdpPorts) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::pair<std::string, int>> targets;
    };
    const std::vector<Case> cases = {
        {{}, {{"tcp", 25570}}},
        {{"Geyser-Spigot.jar", "simple_voice_chat-2.5.jar"}, {{"tcp", 25570}, {"udp", 19132}, {"udp", 24454}}},
        {{"Floodgate.jar"}, {{"tcp", 25570}}},
        {{"voicechat-bukkit-2.5.0.jar"}, {{"tcp", 25570}, {"udp", 24454}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, int>> got;
        for (const auto& target : minecraftServerForwardTargets(serverWith(c.files))) {
            EXPECT_EQ(target.host, "127.0.0.1");
            got.emplace_back(target.protocol, target.port);
        }
        EXPECT_EQ(got, c.targets) << (c.files.empty() ? "no plugins" : c.files.front());
    }
}

TEST(MinecraftForwardTargets, PluginNamesAreRecognised) {
    // Geyser names are trimmed and compared without case, but "geyserlike" is not a Geyser name.
    for (const char* name : {"geyser", " Geyser ", "geyser-spigot"}) EXPECT_TRUE(pluginLooksLikeGeyser(name)) << name;
    for (const char* name : {"floodgate", "geyserlike"}) EXPECT_FALSE(pluginLooksLikeGeyser(name)) << name;
    for (const char* name : {"9eGKB6K1", "Simple Voice Chat", "voicechat", "simple_voice_chat-2.5.jar", "voice-chat"})
        EXPECT_TRUE(pluginLooksLikeVoiceChat(name)) << name;
    // A word like "chat" or "voice" alone, or another chat plugin's name, is not taken for voice
    // chat.
    for (const char* name : {"chat", "voice", "essentialschat"}) EXPECT_FALSE(pluginLooksLikeVoiceChat(name)) << name;
}

// CRLF is rewritten as LF, unrelated keys and comments are kept, and the missing owned keys are
// appended. The result says whether the file changed.
TEST(VoiceChatConfig, OwnedKeysAreSetAndTheRestIsKept) {
    TempDir dir;
    auto file = dir / "plugins" / "voicechat" / "voicechat-server.properties";
    writeText(file, "# the plugin's own comment\r\nport=24454\nmax_voice_distance=48\n");
    auto changed = writeVoiceChatConfigFile(file, {24454, "relay.example", 40123});
    ASSERT_TRUE(changed) << changed.errorText();
    EXPECT_TRUE(*changed);
    EXPECT_EQ(readText(file),
              "# the plugin's own comment\nport=24454\nmax_voice_distance=48\nbind_address=127.0.0.1\n"
              "voice_host=relay.example:40123\n");
    // The same values again change nothing.
    auto again = writeVoiceChatConfigFile(file, {24454, "relay.example", 40123});
    // Identical values leave the file as it is and report no change.
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);

    // A missing file is created, directories included, starting with the header comment.
    auto fresh = dir / "new" / "voicechat-server.properties";
    ASSERT_TRUE(writeVoiceChatConfigFile(fresh, {24454, "h", 1}));
    EXPECT_EQ(readText(fresh),
              "# Simple Voice Chat server config managed by Tarnwick\nport=24454\nbind_address=127.0.0.1\n"
              "voice_host=h:1\n");
}

TEST(VoiceChatConfig, ServerFolderPlacesAndBadAddresses) {
    TempDir dir;
    // Nothing there and nothing to create: unchanged, nothing written.
    auto untouched = writeVoiceChatServerConfig(dir.path(), {24454, "h", 2}, {});
    ASSERT_TRUE(untouched);
    EXPECT_FALSE(*untouched);
    EXPECT_FALSE(fs::exists(dir / "plugins"));
    // A search finds a mod's file anywhere but in the world.
    writeText(dir / "world" / "voicechat-server.properties", "port=1\n");
    writeText(dir / "mods" / "cfg" / "VoiceChat-Server.properties", "port=1\n");
    // The search matches the file name without case in a nested mods folder but leaves the copy
    // under world untouched.
    auto found = writeVoiceChatServerConfig(dir.path(), {24454, "h", 2}, {.search = true});
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);
    EXPECT_EQ(readText(dir / "world" / "voicechat-server.properties"), "port=1\n");
    EXPECT_NE(readText(dir / "mods" / "cfg" / "VoiceChat-Server.properties").find("voice_host=h:2"), std::string::npos);

    // Refused: a blank host, port 0, a port above 65535, a host with a line break that would add
    // its own bind_address line, and a host containing '='.
    for (VoiceChatAddress bad : {VoiceChatAddress{24454, " ", 2}, VoiceChatAddress{24454, "h", 0},
                                 VoiceChatAddress{70000, "h", 2}, VoiceChatAddress{24454, "h\nbind_address=0.0.0.0", 2},
                                 VoiceChatAddress{24454, "h=1", 2}}) {
        // Validation happens before any file is touched, even when creation is allowed, and every
        // refusal gives the same text.
        auto refused = writeVoiceChatServerConfig(dir.path(), bad, {.createIfMissing = true});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.errorText(), "invalid voice chat address");
    }
}

// A store with one server record and forwarding over a tunnel stand-in that records what it was asked.
struct ForwardingRig {
    // Uses a real server store and process manager under dir/servers. The tunnel is replaced by
    // lambdas: tunnelActive answers whether a session is active, connect records its targets and
    // returns answer, disconnect is counted and revoked token IDs are collected; a two-second
    // duration is passed last.
    ForwardingRig() {
        MinecraftServerManagerOptions storeOptions;
        storeOptions.root = dir / "servers";
        storeOptions.defaultRoot = dir / "servers";
        store = std::make_unique<MinecraftServerManager>(storeOptions);
        MinecraftProcessOptions processOptions;
        processOptions.store = store.get();
        processes = std::make_unique<MinecraftServerProcesses>(processOptions);
        forwarding = std::make_unique<MinecraftForwarding>(MinecraftForwardingParts{
            *store, *processes, tracker, [this] { return tunnelActive; },
            [this](const std::string&, bool, std::vector<QuickConnectTarget> targets) -> Result<QuickConnectResult> {
                // The connect callback may run on another thread, so the record of requests is
                // taken under mu.
                std::lock_guard lock(mu);
                asked.push_back(targets);
                // With no answer set, every connect fails as an offline relay.
                if (!answer) return makeError("relay is offline");
                return *answer;
            },
            [this] { ++disconnects; }, [this](std::int64_t id) { revoked.push_back(id); }, 2s});
    }

    // Places the server's directory under servers/<ID> and creates it before the store takes the
    // record.
    void add(MinecraftServer server) {
        server.Directory = (dir / "servers" / server.ID).string();
        fs::create_directories(server.Directory);
        ASSERT_TRUE(store->addServer(server));
    }

    TempDir dir;
    AutoForwardTracker tracker;
    std::unique_ptr<MinecraftServerManager> store;
    std::unique_ptr<MinecraftServerProcesses> processes;
    std::unique_ptr<MinecraftForwarding> forwarding;
    bool tunnelActive = false;
    // The tunnel's next reply; empty makes connect fail.
    std::optional<QuickConnectResult> answer;
    std::mutex mu;
    std::vector<std::vector<QuickConnectTarget>> asked;
    int disconnects = 0;
    std::vector<std::int64_t> revoked;
};

// Keeps the names of events that reach the page, in order.
struct RecordingSink final : EventSink {
    void emitEvent(std::string_view name, const Json&) override { names.emplace_back(name); }
    std::vector<std::string> names;
};

// Each copy of the running server differs in one property, and each refusal code names the check
// that stopped it. An unknown ID, a cloud server, a stopped server and disabled auto-forwarding
// are all refused before anything is sent.
TEST(MinecraftForwarding, RetryIsRefusedWithItsCode) {
    ForwardingRig rig;
    MinecraftServer running = serverWith({});
    running.Running = true;
    running.AutoPortForward = true;
    rig.add(running);
    MinecraftServer stopped = running;
    stopped.ID = "stopped";
    stopped.Running = false;
    rig.add(stopped);
    MinecraftServer manual = running;
    manual.ID = "manual";
    manual.AutoPortForward = false;
    rig.add(manual);
    MinecraftServer cloud = running;
    cloud.ID = "cloud";
    cloud.CloudServerID = "c9";
    rig.add(cloud);

    // With a session already active, even the only eligible server, s1, is refused.
    rig.tunnelActive = true;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nope", "MINECRAFT_SERVER_NOT_FOUND"},
        {"cloud", "MINECRAFT_CLOUD_SERVER_PORT_FORWARD_MANAGED_REMOTELY"},
        {"stopped", "MINECRAFT_SERVER_NOT_RUNNING"},
        {"manual", "MINECRAFT_AUTO_PORT_FORWARD_DISABLED"},
        {"s1", "PORT_FORWARD_SESSION_ACTIVE"},
    };
    for (const auto& [id, code] : cases) {
        auto refused = rig.forwarding->retry(id);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.errorText(), code);
    }
    // No refusal reached the tunnel.
    EXPECT_TRUE(rig.asked.empty());
}

// The record says running, but no process of this manager serves it.
TEST(MinecraftForwarding, AServerThatNeverGetsReadyIsNotExposed) {
    ForwardingRig rig;
    MinecraftServer server = serverWith({});
    server.Running = true;  // as the record says, but no process of ours answers for it
    server.AutoPortForward = true;
    rig.add(server);
    rig.forwarding->startForwarding(server);
    // Forwarding runs in the background, so the test polls up to 200 × 10 ms for the error.
    for (int i = 0; i < 200 && rig.store->GetServer("s1")->PortForwardError.empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(rig.store->GetServer("s1")->PortForwardError,
              "PORT_FORWARD_SERVER_NOT_READY: server process is not running");
    EXPECT_TRUE(rig.asked.empty());
    EXPECT_EQ(rig.disconnects, 0);
}

TEST(MinecraftForwarding, VoiceChatGetsThePublicUdpAddressOrTheAttemptIsUndone) {
    ForwardingRig rig;
    MinecraftServer server = serverWith({"simple_voice_chat-2.5.jar"});
    server.Running = true;
    server.Ready = true;
    rig.add(server);

    QuickConnectResult result;
    result.ExternalAddress = "10.0.0.5:30001";
    result.TokenID = 77;
    // The reply carries only the TCP address, so no public UDP address exists for the voice-chat
    // port.
    result.ExternalAddresses = {{"", "tcp", "10.0.0.5:30001", "10.0.0.5", 30001, 25570}};
    rig.answer = result;
    auto missing = rig.forwarding->exposeNow("s1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.errorText(), "VOICE_CHAT_CONFIG_FAILED: voice chat UDP address not found");
    // The failed attempt is undone: the tunnel is disconnected once, token 77 is revoked and the
    // record stops forwarding.
    EXPECT_EQ(rig.disconnects, 1);
    EXPECT_EQ(rig.revoked, std::vector<std::int64_t>{77});
    EXPECT_FALSE(rig.store->GetServer("s1")->PortForwarding);

    // This address is matched by its local port 24454 even though its protocol is written "UDP" in
    // capitals.
    result.ExternalAddresses.push_back({"Voice Chat", "UDP", "10.0.0.5:30002", "10.0.0.5", 30002, 24454});
    rig.answer = result;
    auto exposed = rig.forwarding->exposeNow("s1");
    ASSERT_TRUE(exposed) << exposed.errorText();
    // The second target sent to the tunnel is the voice-chat UDP port.
    ASSERT_EQ(rig.asked.back().size(), 2u);
    EXPECT_EQ(rig.asked.back()[1].port, 24454);
    auto record = rig.store->GetServer("s1");
    EXPECT_TRUE(record->PortForwarding);
    EXPECT_EQ(record->ExternalAddress, "10.0.0.5:30001");
    // The plugin's configuration receives the public UDP address, not the TCP one.
    EXPECT_NE(readText(fs::path(record->Directory) / "plugins" / "voicechat" / "voicechat-server.properties")
                  .find("voice_host=10.0.0.5:30002"),
              std::string::npos);
    // The tracker keys the active session as "minecraft:" followed by the server ID.
    EXPECT_EQ(rig.tracker.activeKey(), "minecraft:s1");

    // A server that ends by itself (a crash, "stop" in its console) ends its forwarding too: the store's status
    // events pass a relay on their way to the interface.
    RecordingSink page;
    StoppedServerRelay relay(page);
    relay.setForwarding(rig.forwarding.get());
    // Any stage other than "stopped" leaves the forwarding alone.
    relay.emitEvent("minecraft-server:status", Json{{"serverId", "s1"}, {"stage", "preparing_world"}});
    EXPECT_EQ(rig.disconnects, 1);
    relay.emitEvent("minecraft-server:status", Json{{"serverId", "s1"}, {"stage", "stopped"}});
    EXPECT_EQ(rig.disconnects, 2);
    EXPECT_FALSE(rig.store->GetServer("s1")->PortForwarding);
    EXPECT_EQ(rig.tracker.activeKey(), "");
    // Both events still reach the page; the relay only looks at them on the way through.
    EXPECT_EQ(page.names, (std::vector<std::string>{"minecraft-server:status", "minecraft-server:status"}));
}

}  // namespace
}  // namespace tarnwick
