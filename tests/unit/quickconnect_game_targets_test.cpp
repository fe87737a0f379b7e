// What quick connect exposes of the selected game: profiles, the detected endpoint, the game's defaults and its
// additional ports.

#include "connection/quickconnect_game_targets.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// "host:port/protocol process [label] ->external" for comparing targets as text.
std::vector<std::string> describe(const std::vector<QuickConnectTarget>& targets) {
    // The external port is printed as a number, so "->0" stands for a target that asks for no
    // public port of its own.
    std::vector<std::string> out;
    for (const auto& t : targets) {
        out.push_back(t.host + ":" + std::to_string(t.port) + "/" + t.protocol + " " + t.processName + " [" + t.label +
                      "] ->" + std::to_string(t.externalPort));
    }
    return out;
}

// This builds a running game status whose detected fields and additional ports are given as they
// stand; empty fields are left for the code under test to fill.
GameStatusEvent running(std::string host, int port, std::string protocol, std::string process,
                        std::vector<GameStatusPort> extra = {}) {
    GameStatusEvent status;
    status.IsRunning = true;
    status.DetectedHost = std::move(host);
    status.DetectedPort = port;
    status.Protocol = std::move(protocol);
    status.ProcessName = std::move(process);
    status.AdditionalPorts = std::move(extra);
    return status;
}

// Every profile has id custom-1, process server.exe and protocol udp. A port's own protocol
// replaces the profile's when it is set, as "TCP" becomes tcp for p2.
CustomForwardProfile profile(std::string mode, std::vector<CustomForwardPort> ports, bool enabled = true) {
    CustomForwardProfile p;
    p.ID = "custom-1";
    p.Mode = std::move(mode);
    p.Enabled = enabled;
    p.ProcessName = "server.exe";
    p.Protocol = "udp";
    p.Ports = std::move(ports);
    return p;
}

struct TargetsCase {
    std::string name;
    std::optional<GameStatusEvent> status;
    std::optional<CustomForwardProfile> profile;
    std::optional<GameDefaults> defaults;
    std::string error;
    std::vector<std::string> targets;
    bool single = false;
};

TEST(QuickConnectGameTargets, ForEachKindOfGame) {
    // The first port's padded host shows that whitespace is trimmed and that its empty protocol
    // falls back to the profile's udp. The second port's empty host becomes 127.0.0.1.
    const std::vector<CustomForwardPort> twoPorts = {{"p1", "Game", "", " 192.168.1.5 ", 7777, 0},
                                                     {"p2", "Query", "TCP", "", 7778, 0}};
    for (const auto& c : std::vector<TargetsCase>{
             {"nothing runs", std::nullopt, std::nullopt, std::nullopt, "game is not running", {}, false},
             {"a stopped game", GameStatusEvent{}, std::nullopt, std::nullopt, "game is not running", {}, false},
             {"the detected endpoint", running("10.0.0.2", 25566, "tcp", "java"), std::nullopt, std::nullopt, "",
              {"10.0.0.2:25566/tcp java [] ->0"}, true},
             {"the game's defaults fill what detection left open", running("", 0, "", ""), std::nullopt,
              GameDefaults{"udp", 2456}, "", {"127.0.0.1:2456/udp javaw.exe [] ->0"}, true},
             {"without a game definition: Minecraft's port over TCP", running("", 0, "", ""), std::nullopt,
              std::nullopt, "", {"127.0.0.1:25565/tcp javaw.exe [] ->0"}, true},
             {"additional ports join the main one",
              running("10.0.0.2", 28015, "udp", "RustDedicated", {{"Query", "udp", "", 28016}, {"RCON", "tcp", "10.0.0.3", 28017}}),
              std::nullopt, std::nullopt, "",
              {"10.0.0.2:28015/udp RustDedicated [] ->0", "10.0.0.2:28016/udp RustDedicated [Query] ->0",
               "10.0.0.3:28017/tcp RustDedicated [RCON] ->0"},
              false},
             {"a manual profile needs no running game", std::nullopt, profile("manual", twoPorts), std::nullopt, "",
              {"192.168.1.5:7777/udp server.exe [Game] ->0", "127.0.0.1:7778/tcp server.exe [Query] ->0"}, false},
             {"a disabled manual profile is not used", std::nullopt, profile("manual", twoPorts, false), std::nullopt,
              "game is not running", {}, false},
             {"an automatic profile follows detection", running("10.0.0.2", 9000, "udp", "srv"),
              profile("autoDetect", twoPorts), std::nullopt, "",
              {"10.0.0.2:9000/udp srv [Game] ->0", "10.0.0.2:7778/tcp srv [Query] ->0"}, false},
             {"an automatic profile of one port is a single target", running("", 0, "udp", ""),
              profile("autoDetect", {{"p1", "Game", "udp", "", 7777, 0}}), std::nullopt, "",
              {"127.0.0.1:7777/udp server.exe [Game] ->0"}, true},
         }) {
        SCOPED_TRACE(c.name);
        // The same game id is passed every time; the status, profile and defaults decide the
        // result.
        auto found = quickConnectTargetsForGame("game", c.status, c.profile, c.defaults);
        if (!c.error.empty()) {
            EXPECT_EQ(found.errorText(), c.error);
            continue;
        }
        ASSERT_TRUE(found) << found.errorText();
        EXPECT_EQ(describe(found->targets), c.targets);
        // A single target comes from detection or from a one-port profile; any case that lists two
        // or more targets expects false.
        EXPECT_EQ(found->single, c.single);
    }
}

// Only UDP ports count as voice chat, matched either at 24454, whatever the label and with the
// protocol compared without case, or by a voice chat label on another port; Geyser's 19132 alone
// gives nothing.
TEST(QuickConnectGameTargets, TheVoiceChatPortOfAnExternalServer) {
    struct Case {
        const char* name;
        std::vector<GameStatusPort> ports;
        std::optional<int> expected;
    };
    for (const auto& c : std::vector<Case>{
             {"the plugin's port", {{"Bedrock", "udp", "", 19132}, {"", "UDP", "", 24454}}, 24454},
             {"moved, but labelled", {{"Simple Voice Chat", "udp", "", 24500}}, 24500},
             {"TCP is never voice", {{"Voice Chat", "tcp", "", 24454}}, std::nullopt},
             {"only Geyser", {{"Bedrock", "udp", "", 19132}}, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(externalVoiceChatPort(running("127.0.0.1", 25565, "tcp", "java", c.ports)), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick
