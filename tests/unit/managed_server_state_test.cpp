// The managed servers' state file: every record kept as written, the records a root starts with, and what a load
// forgets of the client that wrote it.

#include "gameservers/managed/managed_server_defaults.h"
#include "gameservers/managed/managed_server_state.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// Fills every kind of record with the awkward values a round trip can lose: lists of names and of
// records, a 64-bit integer above 2^32, a fraction, fractional-second timestamps and a keyed
// Terraria server.
ManagedServerState everyKind(const fs::path& root) {
    ManagedServerState state;
    // The defaults supply cs16, cs2, Rust and Valheim, as the next test shows; "hunter22" becomes
    // Valheim's password.
    ensureManagedServerDefaults(state, root, "hunter22");
    state.counterStrike["cs2"].Maps = {"de_dust2", "de_mirage"};
    state.counterStrike["cs2"].FriendlyFire = true;
    state.rust->Maps = {{"island", "island.map", 1234567890123, "2026-12-18T05:00:00.5Z"}};
    state.rust->Runtime.StartupProgress = 0.35;
    TerrariaServer terraria;
    terraria.ID = "0b7d0c6e-1111-4a5b-9c3d-222233334444";
    terraria.Name = "Friday Night";
    terraria.Engine = "tshock";
    terraria.InstalledPlugins = {{"per-player-loot", "PerPlayerLoot", "1.2", "PerPlayerLoot.dll", 4096}};
    terraria.CloudRoutes = {{"game", "tcp", 7777, "203.0.113.9:7777"}};
    terraria.Port = 7777;
    terraria.CreatedAt = "2026-12-18T05:00:00Z";
    state.terraria[terraria.ID] = terraria;
    return state;
}

TEST(ManagedServerState, EveryRecordComesBackAsItWasWritten) {
    TempDir root;
    const ManagedServerState state = everyKind(root.path());
    ASSERT_TRUE(saveManagedServerState(root.path(), state).ok());
    auto loaded = loadManagedServerState(root.path());
    ASSERT_TRUE(loaded) << loaded.errorText();
    // The whole loaded state must equal the saved one, field for field.
    EXPECT_EQ(*loaded, state);

    // The file's shape: one object per kind, games and servers by their keys, two-space indentation.
    const std::string file = readText(root / "state.json");
    // The cs16 key must open counterStrike's object, and that object must sit at two-space
    // indentation with its games four spaces in.
    EXPECT_NE(file.find("\n  \"counterStrike\": {\n    \"cs16\": {"), std::string::npos) << file;
    EXPECT_NE(file.find("\"terraria\": {\n    \"0b7d0c6e-1111-4a5b-9c3d-222233334444\": {"), std::string::npos);
    // The generated RCON password is written as plain text under "rconPassword".
    EXPECT_NE(file.find("\"rconPassword\": \"" + state.rust->RconPassword + "\""), std::string::npos);
}

TEST(ManagedServerState, WhatTheFileLeavesOutOrGetsWrong) {
    TempDir root;
    // A root without state.json loads as an empty state rather than failing.
    EXPECT_EQ(loadManagedServerState(root.path()).value(), ManagedServerState{}) << "no file yet: nothing stored";

    struct Case {
        const char* name;
        std::string file;
        bool loads;
        bool checksUpdates;
    };
    // A missing checkUpdatesOnStart means true. A value of the wrong type or a list in place of an
    // object fails the whole load.
    for (const auto& c : std::vector<Case>{
             {"Valheim from before the update check existed", R"({"valheim": {"port": 2456}})", true, true},
             {"Valheim with the check turned off", R"({"valheim": {"checkUpdatesOnStart": false}})", true, false},
             {"not JSON", "{\"rust\": ", false, false},
             {"a record of the wrong type", R"({"terraria": {"a": {"port": "seven"}}})", false, false},
             {"a list where servers belong", R"({"counterStrike": []})", false, false},
         }) {
        SCOPED_TRACE(c.name);
        writeText(root / "state.json", c.file);
        auto loaded = loadManagedServerState(root.path());
        ASSERT_EQ(loaded.ok(), c.loads) << (loaded ? "" : loaded.errorText());
        // Only the two Valheim files produce a Valheim record to check.
        if (loaded && loaded->valheim) EXPECT_EQ(loaded->valheim->CheckUpdatesOnStart, c.checksUpdates);
        // Even a failed load must leave the file byte-for-byte as it was.
        EXPECT_EQ(readText(root / "state.json"), c.file) << "loading never rewrites the file";
    }
}

// ensureManagedServerDefaults returns true when it added or changed anything.
TEST(ManagedServerState, ARootStartsWithBothCounterStrikesRustAndValheim) {
    TempDir root;
    ManagedServerState state;
    EXPECT_TRUE(ensureManagedServerDefaults(state, root.path(), ""));
    ASSERT_EQ(state.counterStrike.size(), 2u);
    EXPECT_EQ(state.counterStrike["cs16"].Hostname, "Tarnwick CS Server");
    EXPECT_EQ(state.counterStrike["cs16"].MaxPlayers, 16);
    EXPECT_EQ(state.counterStrike["cs2"].MaxPlayers, 10);
    EXPECT_TRUE(state.counterStrike["cs2"].Runtime.AutoPortForward);
    ASSERT_TRUE(state.rust && state.valheim);
    EXPECT_EQ(state.rust->Executable, (root / "rust" / "RustDedicated").string());
    // Each generated RCON password is 36 characters long.
    EXPECT_EQ(state.rust->RconPassword.size(), 36u);
    EXPECT_EQ(state.valheim->Executable, (root / "valheim" / "valheim_server.x86_64").string());
    EXPECT_FALSE(state.valheim->Installed);

    // No installation shares a Valheim password: without a configured one each root gets its own.
    ManagedServerState other;
    // A second empty state for the same root must get a different Valheim password, so the
    // password does not follow from the root path.
    ensureManagedServerDefaults(other, root.path(), "");
    EXPECT_GE(state.valheim->Password.size(), 5u);
    EXPECT_NE(state.valheim->Password, other.valheim->Password);
    ManagedServerState configured;
    ensureManagedServerDefaults(configured, root.path(), "hunter22");
    EXPECT_EQ(configured.valheim->Password, "hunter22");

    // A second look changes nothing; a Rust record without RCON port or password gets them.
    EXPECT_FALSE(ensureManagedServerDefaults(state, root.path(), ""));
    // A port of 0 and a whitespace-only password count as missing, so 28017 and a fresh
    // 36-character password are filled in.
    state.rust->RconPort = 0;
    state.rust->RconPassword = "  ";
    EXPECT_TRUE(ensureManagedServerDefaults(state, root.path(), ""));
    EXPECT_EQ(state.rust->RconPort, 28017);
    EXPECT_EQ(state.rust->RconPassword.size(), 36u);
}

// A loaded state must not claim that processes or forwarding from the last client still run.
TEST(ManagedServerState, ALoadForgetsTheForwardingAndTheProcessesOfTheLastClient) {
    TempDir root;
    ManagedServerState state = everyKind(root.path());
    for (auto* runtime : {&state.rust->Runtime, &state.valheim->Runtime, &state.counterStrike["cs16"].Runtime}) {
        *runtime = ManagedServerRuntime{true, true, "203.0.113.9:28015", "", true, true, "ready", 1.0, 4242, 17, true};
    }
    state.rust->StartupMessage = "Server startup complete";
    state.terraria.begin()->second.Engine.clear();
    resetLoadedManagedServers(state);
    // Of the runtime fields set above, only the first survives the reset; the rest return to
    // empty, zero or false, with the stage "stopped".
    const ManagedServerRuntime stopped{true, false, "", "", false, false, "stopped", 0, 0, 0, false};
    EXPECT_EQ(state.rust->Runtime, stopped);
    EXPECT_EQ(state.valheim->Runtime, stopped);
    EXPECT_EQ(state.counterStrike["cs16"].Runtime, stopped);
    EXPECT_EQ(state.rust->StartupMessage, "");
    // A Terraria server with an empty engine is given "vanilla".
    EXPECT_EQ(state.terraria.begin()->second.Engine, "vanilla");
}

}  // namespace
}  // namespace tarnwick
