/*
 * Tests custom forward profiles: normalisation of typed input, the order of validation checks, id
 * generation, conversion into a detectable game config or a manual status event, executable info,
 * and the file-backed store. The Store fixture points each store at a temp file and a clock the
 * test can move forward, so timestamps are predictable. A second store opened on the same file
 * shows what was persisted.
 */
#include "gamedetect/custom_profile_store.h"
#include "gamedetect/game_definition.h"
#include "gamedetect/default_games.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Builds a profile that is enabled and defaults to manual mode.
CustomForwardProfile profile(std::string name, std::vector<CustomForwardPort> ports, std::string mode = "manual") {
    CustomForwardProfile p;
    p.Name = std::move(name);
    p.Mode = std::move(mode);
    p.Enabled = true;
    p.Ports = std::move(ports);
    return p;
}

// Blank protocol and host are left for normalisation to fill in.
CustomForwardPort port(int local, std::string protocol = "", std::string host = "") {
    CustomForwardPort p;
    p.Port = local;
    p.Protocol = std::move(protocol);
    p.Host = std::move(host);
    return p;
}

// options() supplies the file, the built-in game ids used to refuse id collisions, and a clock
// lambda. The lambda captures this, so a test can advance now between calls.
struct Store : ::testing::Test {
    TempDir dir;
    std::filesystem::path file = dir / "config" / "custom_forward_profiles.json";
    std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
    CustomProfileStoreOptions options() {
        return {file, builtInGameIDs(), [this] { return now; }};
    }
};

}  // namespace

TEST(CustomProfiles, NormalisesWhatTheUserTyped) {
    auto p = profile("  My Game ", {port(7000), port(7001, " UDP ", " 10.0.0.2 ")}, "");
    p.Protocol = " TCP ";
    p.ProcessName = R"( C:\Games\my_game.exe )";
    auto n = normalizeCustomForwardProfile(p);
    EXPECT_EQ(n.Name, "My Game");
    EXPECT_EQ(n.Mode, "manual");
    EXPECT_EQ(n.Protocol, "tcp");
    EXPECT_EQ(n.ProcessName, "my_game.exe");
    EXPECT_EQ(n.Ports[0], (CustomForwardPort{"port-1", "", "tcp", "127.0.0.1", 7000, 0}));
    EXPECT_EQ(n.Ports[1], (CustomForwardPort{"port-2", "", "udp", "10.0.0.2", 7001, 0}));
    p.Protocol = "sctp";
    // An unsupported profile protocol falls back to "tcp" instead of being kept.
    EXPECT_EQ(normalizeCustomForwardProfile(p).Protocol, "tcp");
}

// Each case breaks one rule. Together they show the checks run in this order: name, mode, process
// name (only for autoDetect), any ports, local port in 1..65535, a non-negative external port,
// then protocol.
TEST(CustomProfiles, ValidationNamesTheFirstProblem) {
    struct Case {
        CustomForwardProfile profile;
        const char* error;  // empty: valid
    } cases[] = {
        {profile("", {port(1)}), "profile name is required"},
        {profile("x", {port(1)}, "sometimes"), "invalid profile mode"},
        {profile("x", {port(1)}, "autoDetect"), "process name is required"},
        {profile("x", {}), "at least one port is required"},
        {profile("x", {port(0)}), "invalid local port"},
        {profile("x", {port(65536)}), "invalid local port"},
        {profile("x", {CustomForwardPort{"", "", "tcp", "", 1, -1}}), "invalid external port"},
        {profile("x", {CustomForwardPort{"", "", "tcp", "", 1, 0}}), ""},
        {profile("x", {CustomForwardPort{"", "", "sctp", "", 1, 0}}), "invalid protocol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto n = c.profile;
        // Blank port protocols are set to tcp, as normalisation would do, so only "sctp" reaches
        // the protocol check.
        for (auto& p : n.Ports) p.Protocol = p.Protocol.empty() ? "tcp" : p.Protocol;
        auto valid = validateCustomForwardProfile(n);
        EXPECT_EQ(valid ? "" : valid.errorText(), c.error);
    }
}

// The name is lower-cased, each run of other characters becomes a single hyphen and the ends are
// trimmed. The time in nanoseconds is appended. A name that leaves nothing falls back to
// "profile".
TEST(CustomProfiles, NewIdsAreSlugsOfTheName) {
    auto at = std::chrono::system_clock::time_point{std::chrono::nanoseconds{1234567890123}};
    EXPECT_EQ(nextCustomProfileID("  Ark: Survival -- Evolved!  ", at), "custom-ark-survival-evolved-1234567890123");
    EXPECT_EQ(nextCustomProfileID("?!", at), "custom-profile-1234567890123");
}

// DefaultPorts is sorted ascending, so 6000 comes first and is also the fallback. PriorityRules
// keep the typed order, with scores 100, 99 and so on. Command-line indicators hold the process
// name and that name without its extension. The acceptance threshold is 25.
TEST(CustomProfiles, AnAutomaticProfileBecomesAGame) {
    auto p = normalizeCustomForwardProfile(profile("Factorio", {port(7000, "udp"), port(6000, "udp")}, "autoDetect"));
    p.ID = "custom-factorio-1";
    p.ProcessName = "factorio.bin";
    p.Protocol = "udp";
    auto game = customProfileToGameConfig(p);
    EXPECT_EQ(game.DefaultPorts[0].Port, 6000);
    EXPECT_EQ(game.DefaultPorts[1].Port, 7000);
    EXPECT_EQ(game.Ports.FallbackPort, 6000);
    ASSERT_EQ(game.Ports.PriorityRules.size(), 2u);
    EXPECT_EQ(game.Ports.PriorityRules[0].Port, 7000);
    EXPECT_EQ(game.Ports.PriorityRules[0].Score, 100);
    EXPECT_EQ(game.Ports.PriorityRules[1].Score, 99);
    EXPECT_EQ(game.ProcessNames, (std::vector<std::string>{"factorio.bin"}));
    EXPECT_EQ(game.Cmdline.Indicators, (std::vector<std::string>{"factorio.bin", "factorio"}));
    EXPECT_EQ(game.Ports.PreferredProtocol, "udp");
    EXPECT_EQ(game.Scoring.AcceptanceThreshold, 25);
    auto definition = makeGameDefinition(game);
    EXPECT_EQ(definition->indicatorPatterns.size(), 1u);  // the escaped name compiles
}

TEST(CustomProfiles, AManualProfileAlwaysRuns) {
    auto p = normalizeCustomForwardProfile(profile("Voice", {port(9987, "udp", " "), port(10011, "tcp", "10.0.0.9")}));
    p.Ports[0].Host = " ";
    p.Ports[1].Label = "Query";
    p.ID = "custom-voice-1";
    auto event = customManualProfileToStatusEvent(p);
    EXPECT_TRUE(event.IsRunning);
    EXPECT_EQ(event.DetectedHost, "127.0.0.1");
    EXPECT_EQ(event.DetectedPort, 9987);
    EXPECT_EQ(event.GameID, "custom-voice-1");
    EXPECT_EQ(event.Protocol, "udp");  // the main port's, not the profile's default
    EXPECT_EQ(event.ProcessName, "");   // no program was named, and the profile's id is not one
    EXPECT_EQ(event.AdditionalPorts, (std::vector<GameStatusPort>{{"Query", "tcp", "10.0.0.9", 10011}}));
}

// The display name is the file name without its extension, with underscores and hyphens turned
// into spaces. When only separators would remain, the full file name is used instead.
TEST(CustomProfiles, ExecutableInfoMakesADisplayName) {
    auto info = customExecutableInfo("/srv/games/my_cool-server.x86_64");
    EXPECT_EQ(info.ProcessName, "my_cool-server.x86_64");
    EXPECT_EQ(info.DisplayName, "my cool server");
    EXPECT_EQ(info.IconDataURL, "");  // Linux programs carry no icon
    EXPECT_EQ(customExecutableInfo("/srv/___.exe").DisplayName, "___.exe");
}

TEST_F(Store, UpsertStoresNewProfilesAtTheEndAndKeepsCreationTimes) {
    CustomProfileStore store(options());
    auto first = store.Upsert(profile("First", {port(1000)}));
    ASSERT_TRUE(first) << first.errorText();
    ASSERT_TRUE(first->ID.starts_with("custom-first-"));
    // Index 13 is the length of "custom-first-", so everything after that prefix must be digits.
    EXPECT_EQ(first->ID.find_first_not_of("0123456789", 13), std::string::npos);
    EXPECT_EQ(first->CreatedAt, "2026-03-01T00:00:00Z");
    auto second = store.Upsert(profile("Second", {port(2000)}));
    ASSERT_TRUE(second);

    now += std::chrono::hours(1);
    auto changed = *first;
    changed.Name = "First, renamed";
    changed.CreatedAt = "1999-01-01T00:00:00Z";
    auto stored = store.Upsert(changed);
    ASSERT_TRUE(stored);
    // Upserting an existing id keeps the stored CreatedAt whatever the caller sends, and takes
    // UpdatedAt from the clock, here one hour later.
    EXPECT_EQ(stored->CreatedAt, "2026-03-01T00:00:00Z");
    EXPECT_EQ(stored->UpdatedAt, "2026-03-01T01:00:00Z");
    auto list = store.List();
    ASSERT_EQ(list.size(), 2u);
    // A changed profile keeps its position and is not moved to the end.
    EXPECT_EQ(list[0].Name, "First, renamed");

    CustomProfileStore reloaded(options());
    EXPECT_EQ(reloaded.List(), list);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The file is written as owner read-write and its folder as owner-only, and both are checked
    // on disk.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Both refusals happen before anything is written, so the file is never created.
TEST_F(Store, RefusesInvalidProfilesAndBuiltInIds) {
    CustomProfileStore store(options());
    auto noPorts = store.Upsert(profile("x", {}));
    EXPECT_EQ(noPorts.errorText(), "at least one port is required");
    auto taken = profile("Minecraft too", {port(25565)});
    taken.ID = "minecraft";
    EXPECT_FALSE(store.Upsert(taken));
    EXPECT_TRUE(store.List().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Store, DeleteRemovesAndSaves) {
    CustomProfileStore store(options());
    auto a = store.Upsert(profile("A", {port(1)}));
    auto b = store.Upsert(profile("B", {port(2)}));
    ASSERT_TRUE(store.Delete(a->ID));
    CustomProfileStore reloaded(options());
    ASSERT_EQ(reloaded.List().size(), 1u);
    EXPECT_EQ(reloaded.List()[0].ID, b->ID);
}

// Four threads each upsert their own id ten times. At the end each profile holds its last port,
// 1009, and the file on disk agrees with memory.
TEST_F(Store, TheLatestChangeWinsWhenSavesRace) {
    CustomProfileStore store(options());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&store, t] {
            for (int i = 0; i < 10; ++i) {
                auto p = profile("Writer " + std::to_string(t), {port(1000 + i)});
                p.ID = "custom-writer-" + std::to_string(t);
                ASSERT_TRUE(store.Upsert(p));
            }
        });
    }
    for (auto& w : writers) w.join();
    CustomProfileStore reloaded(options());
    EXPECT_EQ(reloaded.List(), store.List());
    for (const auto& p : reloaded.List()) EXPECT_EQ(p.Ports[0].Port, 1009) << p.ID;
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path())) ++files;
    EXPECT_EQ(files, 1);
}

// An unparseable file loads as an empty list. On the next save its bytes are moved to a name with
// an ".unreadable-" suffix rather than overwritten.
TEST_F(Store, AnUnreadableFileIsKeptAsideBeforeItIsReplaced) {
    std::filesystem::create_directories(file.parent_path());
    writeText(file, "[{\"id\": \"x\", \"name\": ");
    CustomProfileStore store(options());
    EXPECT_TRUE(store.List().empty());
    ASSERT_TRUE(store.Upsert(profile("New", {port(1)})));
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with("custom_forward_profiles.json.unreadable-")) {
            ++kept;
            EXPECT_EQ(readText(entry.path()), "[{\"id\": \"x\", \"name\": ");
        }
    }
    EXPECT_EQ(kept, 1);
}

// An entry with an empty id is dropped. Ids are trimmed, and mode and port protocol defaults are
// applied when the file is loaded.
TEST_F(Store, LoadDropsProfilesWithoutIdAndNormalises) {
    std::filesystem::create_directories(file.parent_path());
    writeText(file,
              R"([{"id":" a ","name":"A","mode":"","protocol":"UDP","ports":[{"port":5}]},{"id":"","name":"B"}])");
    CustomProfileStore store(options());
    auto list = store.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ID, "a");
    EXPECT_EQ(list[0].Mode, "manual");
    EXPECT_EQ(list[0].Ports[0].Protocol, "udp");
}
