/*
 * Tests GamesDatabase, the built-in list of six games. It checks their order and lookups, the
 * compiled patterns for each game, the presentation records used for display, and adding,
 * replacing and removing games. It also checks that disabled or manual games are left out of
 * scanning, and that records survive saving to and loading from JSON. The Bedrock name check from
 * minecraft_bedrock is tested here as well, because the database has no entry for Bedrock.
 */
#include "gamedetect/games_database.h"
#include "gamedetect/minecraft_bedrock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::TempDir;

namespace {

// Collects config.ID from each handle in order, so the tests compare ordered lists of ids.
std::vector<std::string> ids(const std::vector<GameHandle>& games) {
    std::vector<std::string> out;
    for (const auto& g : games) out.push_back(g->config.ID);
    return out;
}

// Enabled and AutoDetect are both set, so a test can switch off exactly one of them.
GameConfig customGame(std::string id, std::string name) {
    GameConfig game;
    game.ID = std::move(id);
    game.Name = std::move(name);
    game.Enabled = true;
    game.AutoDetect = true;
    game.ProcessNames = {"server.bin"};
    return game;
}

}  // namespace

TEST(GamesDatabase, ListsTheSixGamesInDisplayOrder) {
    GamesDatabase db;
    EXPECT_EQ(ids(db.GetAllGames()),
              (std::vector<std::string>{"minecraft", "cs2", "cs16", "rust", "valheim", "terraria"}));
    EXPECT_EQ(ids(db.GetAutoDetectableGames()), ids(db.GetAllGames()));
    EXPECT_EQ(db.GetGame("rust")->config.Name, "Rust");
    // Lookup by id is case-sensitive: "Rust" finds nothing.
    EXPECT_EQ(db.GetGame("Rust"), nullptr);
}

TEST(GamesDatabase, EveryBuiltInPatternCompiles) {
    GamesDatabase db;
    for (const auto& game : db.GetAllGames()) {
        SCOPED_TRACE(game->config.ID);
        // Each list of compiled patterns must be as long as its source list in the config, so a
        // pattern that failed to compile would show up as a shorter list.
        EXPECT_EQ(game->indicatorPatterns.size(), game->config.Cmdline.RegexPatterns.size());
        EXPECT_EQ(game->portPatterns.size(), game->config.Ports.CmdlinePatterns.size());
        EXPECT_EQ(game->hostPatterns.size(), game->config.Ports.HostCmdlinePatterns.size());
        EXPECT_EQ(game->workingDirPatterns.size(), game->config.WorkingDir.ArgPatterns.size());
    }
    EXPECT_NE(db.GetGame("minecraft")->jarFilePattern, nullptr);
}

TEST(GamesDatabase, PresentationsCarryTheirKeysAndLinks) {
    GamesDatabase db;
    auto cs2 = db.GetPresentation("cs2");
    ASSERT_TRUE(cs2);
    EXPECT_EQ(cs2->Notice, "gameStatus.notice.cs2");
    EXPECT_EQ(cs2->NoticeURL, "/guides/cs2-server-for-friends#game-server-not-working");
    auto rust = db.GetPresentation("rust");
    ASSERT_TRUE(rust);
    EXPECT_EQ(rust->Icon, "rust");
    EXPECT_TRUE(rust->HelpURL.starts_with("https://"));
    // The valheim record carries only id, name and icon, with no notice or help fields.
    EXPECT_EQ(encodeRecord(*db.GetPresentation("valheim")).dump(), R"({"id":"valheim","name":"Valheim","icon":"valheim"})");
}

TEST(GamesDatabase, AddingAKnownIdReplacesInPlaceAndKeepsThePresentation) {
    GamesDatabase db;
    GameConfig changed = db.GetGame("cs2")->config;
    changed.Name = "Changed";
    db.AddGame(changed);
    // Replacing cs2 keeps it at index 1, right after minecraft, instead of moving it to the end.
    EXPECT_EQ(ids(db.GetAllGames())[1], "cs2");
    EXPECT_EQ(db.GetGame("cs2")->config.Name, "Changed");
    // The presentation keeps the built-in name even though the config's Name changed.
    EXPECT_EQ(db.GetPresentation("cs2")->Name, "Counter-Strike 2");
}

TEST(GamesDatabase, AddingANewIdAppendsItWithAMinimalPresentation) {
    GamesDatabase db;
    db.AddGame(customGame("custom-x-1", "X Server"));
    EXPECT_EQ(ids(db.GetAllGames()).back(), "custom-x-1");
    // A new game's presentation carries only its id and its config name.
    EXPECT_EQ(encodeRecord(*db.GetPresentation("custom-x-1")).dump(), R"({"id":"custom-x-1","name":"X Server"})");
    db.RemoveGame("custom-x-1");
    EXPECT_EQ(db.GetGame("custom-x-1"), nullptr);
    EXPECT_FALSE(db.GetPresentation("custom-x-1"));
    EXPECT_EQ(db.GetAllGames().size(), 6u);
    // Removing an unknown id is a no-op, and the count stays at the six built-in games.
    db.RemoveGame("never-there");
    EXPECT_EQ(db.GetAllGames().size(), 6u);
}

TEST(GamesDatabase, DisabledOrManualGamesAreListedButNotScanned) {
    GamesDatabase db;
    auto disabled = customGame("off", "Off");
    disabled.Enabled = false;
    auto manual = customGame("manual", "Manual");
    manual.AutoDetect = false;
    db.AddGame(disabled);
    db.AddGame(manual);
    auto all = ids(db.GetAllGames());
    // Eight entries: the six built-in games plus the disabled one and the manual one.
    EXPECT_EQ(all.size(), 8u);
    auto scanned = ids(db.GetAutoDetectableGames());
    EXPECT_EQ(std::count(scanned.begin(), scanned.end(), "off"), 0);
    EXPECT_EQ(std::count(scanned.begin(), scanned.end(), "manual"), 0);
}

TEST(GamesDatabase, FindsGamesByExactProgramNameOnWindowsAndLinux) {
    GamesDatabase db;
    struct Case {
        const char* name;
        const char* game;  // empty: none
    } cases[] = {{"java.exe", "minecraft"},
                 {"java", "minecraft"},
                 {"JAVA.EXE", ""},
                 {"RustDedicated", "rust"},
                 {"RustDedicated.exe", "rust"},
                 {"valheim_server.x86_64", "valheim"},
                 {"hlds_linux", "cs16"},
                 {"cs2", "cs2"},
                 {"srcds_linux", "cs2"},
                 {"TerrariaServer.bin.x86_64", "terraria"},
                 {"bedrock_server", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto game = db.FindGameByProcessName(c.name);
        // Matches the whole program name exactly, including case: JAVA.EXE finds nothing here.
        // bedrock_server also finds nothing, because no built-in game lists it.
        EXPECT_EQ(game ? game->config.ID : "", c.game);
    }
}

TEST(GamesDatabase, RecognisesBedrockNamesWhateverTheCaseAndBlanks) {
    EXPECT_TRUE(isMinecraftBedrockProcessName("  Bedrock_Server.EXE "));
    EXPECT_TRUE(isMinecraftBedrockProcessName("bedrock_server"));
    EXPECT_TRUE(isMinecraftBedrockProcessName("Minecraft.Windows.exe"));
    // The name is trimmed and compared without case, but must be a whole known name, so "bedrock"
    // alone fails.
    EXPECT_FALSE(isMinecraftBedrockProcessName("bedrock"));
}

TEST(GamesDatabase, SavedRecordsLoadBackUnchanged) {
    TempDir dir;
    GamesDatabase db;
    // The games subfolder is not created beforehand, yet the test expects saving to succeed.
    ASSERT_TRUE(db.SaveToFile(dir / "games" / "games.json"));
    auto saved = parseJson(tarnwick::testing::readText(dir / "games" / "games.json"));
    ASSERT_TRUE(saved && saved->is_array());
    EXPECT_EQ(saved->size(), 6u);

    GameConfig changed = db.GetGame("valheim")->config;
    changed.Name = "Valheim (edited)";
    tarnwick::testing::writeText(dir / "one.json", "[" + encodeRecord(changed).dump() + "]");
    GamesDatabase other;
    ASSERT_TRUE(other.LoadFromFile(dir / "one.json"));
    // A file holding one record loads it back with the same encoding as the record that was
    // written.
    EXPECT_EQ(encodeRecord(other.GetGame("valheim")->config), encodeRecord(changed));
    // Rules without a range have no "portRange" member.
    auto rules = encodeRecord(changed)["portDetection"]["priorityRules"];
    EXPECT_FALSE(rules[0].contains("portRange"));
    // Valheim's second priority rule covers ports 2456 to 2500.
    EXPECT_EQ(rules[1]["portRange"].dump(), R"({"min":2456,"max":2500})");
}

TEST(GamesDatabase, AFileThatIsNoArrayChangesNothing) {
    TempDir dir;
    tarnwick::testing::writeText(dir / "bad.json", R"({"id":"x"})");
    GamesDatabase db;
    auto loaded = db.LoadFromFile(dir / "bad.json");
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.errorText().find("array"), std::string::npos);
    tarnwick::testing::writeText(dir / "typed.json", R"([{"id":"x","enabled":"yes"}])");
    // A field of the wrong type, a string where enabled is expected, also makes the load fail.
    EXPECT_FALSE(db.LoadFromFile(dir / "typed.json"));
    // Both failed loads leave the database at its six built-in games.
    EXPECT_EQ(db.GetAllGames().size(), 6u);
}
