/*
 * Tests custom theme JSON: strict decoding, validation messages, normalisation and re-encoding,
 * and the themes folder. The folder is created owner-only and gets an example file on each access.
 * Its .json files are read in file-name order, with one error line for each rejected file. The
 * last test reaches the same loader through the app.
 */
#include "core/themes/theme_folder.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeText;

// The colors text is inserted raw, so callers can pass any JSON shape. The doubled braces are fmt
// escapes for literal braces.
std::string themeJson(std::string_view id, std::string_view name, std::string_view colors = R"({"blue": "#112233"})",
                      std::string_view base = "dark") {
    return fmt::format(R"({{"id": "{}", "name": "{}", "base": "{}", "colors": {}}})", id, name, base, colors);
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The id is trimmed and lower-cased before it is checked, so " My_Theme-2 " passes. It must have
// 1-32 characters and must not start with a hyphen. The name must hold 1-64 characters and may not
// be blank. Colours must be known keys in #RRGGBB form with hex digits.
TEST(CustomTheme, ValidationRules) {
    struct Case {
        std::string json;
        std::string error;  // empty when valid
    };
    std::string tooLongName(65, 'n');
    for (const auto& c : std::vector<Case>{
             {themeJson("ok", "Fine"), ""},
             {themeJson(" My_Theme-2 ", "Fine"), ""},
             {themeJson(std::string(32, 'a'), "Fine"), ""},
             {themeJson(std::string(33, 'a'), "Fine"), "id must contain 1-32 lowercase latin letters, digits, _ or -"},
             {themeJson("-dash", "Fine"), "id must contain 1-32 lowercase latin letters, digits, _ or -"},
             {themeJson("", "Fine"), "id must contain 1-32 lowercase latin letters, digits, _ or -"},
             {themeJson("ok", "  "), "name must contain 1-64 characters"},
             {themeJson("ok", tooLongName), "name must contain 1-64 characters"},
             {themeJson("ok", std::string(64, 'x')), ""},
             // Characters, not bytes: 64 Cyrillic letters are 128 bytes.
             {themeJson("ok", repeat("я", 64)), ""},
             {themeJson("ok", repeat("я", 65)), "name must contain 1-64 characters"},
             {themeJson("ok", "Fine", R"({"blue": "#112233"})", "neon"), "unknown base theme \"neon\""},
             {themeJson("ok", "Fine", "{}"), "colors must contain at least one override"},
             {themeJson("ok", "Fine", R"({"glow": "#112233"})"), "unknown color key \"glow\""},
             {themeJson("ok", "Fine", R"({"blue": "#123"})"), "blue must be a color in #RRGGBB format"},
             {themeJson("ok", "Fine", R"({"red": "#GG0000"})"), "red must be a color in #RRGGBB format"},
             // Colours are checked in name order, whatever order the file has.
             {themeJson("ok", "Fine", R"({"textMuted": "bad", "blue": "also bad"})"),
              "blue must be a color in #RRGGBB format"},
         }) {
        auto theme = decodeCustomTheme(c.json);
        ASSERT_TRUE(theme) << c.json << ": " << theme.errorText();
        auto valid = validateCustomTheme(*theme);
        EXPECT_EQ(valid ? std::string() : valid.errorText(), c.error) << c.json;
    }
}

// Decoding trims the name, trims and lower-cases the id and base, maps "_comment" to Comment and
// upper-cases hex digits. Encoding writes fields in a fixed order and omits "_comment" when it is
// empty.
TEST(CustomTheme, NormalisedValues) {
    auto theme = decodeCustomTheme(
        R"({"id": " OCEAN ", "name": " Ocean ", "_comment": "note", "base": " light-sky ", "colors": {"blue": "#aabbcc"}})");
    ASSERT_TRUE(theme);
    ASSERT_TRUE(validateCustomTheme(*theme));
    EXPECT_EQ(*theme, (CustomTheme{"ocean", "Ocean", "note", "light-sky", {{"blue", "#AABBCC"}}}));
    EXPECT_EQ(encodeRecord(*theme).dump(),
              R"({"id":"ocean","name":"Ocean","_comment":"note","base":"light-sky","colors":{"blue":"#AABBCC"}})");
    theme->Comment.clear();
    EXPECT_EQ(encodeRecord(*theme).dump(), R"({"id":"ocean","name":"Ocean","base":"light-sky","colors":{"blue":"#AABBCC"}})");
}

// Unknown top-level keys are rejected, type errors name the field, and a non-object document
// reports its JSON type. Truncated input fails as well.
TEST(CustomTheme, StrictDecoding) {
    for (const auto& [json, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"id": "a", "name": "A", "base": "dark", "colors": {"blue": "#000000"}, "extra": 1})",
              "unknown field \"extra\""},
             {R"({"id": 5})", "\"id\" must be a string"},
             {R"({"colors": ["#000000"]})", "\"colors\" must be an object"},
             {R"({"colors": {"blue": 1}})", "colour \"blue\" must be a string"},
             {R"([])", "expected a JSON object, got array"},
         }) {
        auto theme = decodeCustomTheme(json);
        EXPECT_EQ(theme ? std::string() : theme.errorText(), error) << json;
    }
    EXPECT_FALSE(decodeCustomTheme("{\"id\": "));
}

// Each test gets a fresh temp directory, with the themes subfolder already created by SetUp.
class ThemeFolder : public ::testing::Test {
protected:
    fs::path folder() const { return dir / "themes"; }
    void SetUp() override { fs::create_directories(folder()); }
    TempDir dir;
};

TEST_F(ThemeFolder, EmptyFolderGivesEmptyListsAndTheExample) {
    fs::remove(folder());  // made by the client, so it gets the private mode
    auto prepared = themesDirectory(dir.path());
    ASSERT_TRUE(prepared) << prepared.errorText();
    EXPECT_EQ(*prepared, folder());
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    auto response = loadCustomThemesFromDirectory(*prepared);
    // An empty folder yields empty themes and errors, and the response still carries the folder
    // path.
    EXPECT_EQ(encodeRecord(response).dump(), R"({"themes":[],"errors":[],"directory":")" + folder().string() + R"("})");

    // The example is a valid theme once renamed, and is rewritten on every access.
    std::string example = testing::readText(folder() / kThemeExampleFileName);
    EXPECT_EQ(example, customThemeExampleText());
    EXPECT_NE(example.find("  \"base\": \"dark-midnight\""), std::string::npos);
    EXPECT_EQ(example.back(), '\n');
    auto theme = decodeCustomTheme(example);
    ASSERT_TRUE(theme);
    EXPECT_TRUE(validateCustomTheme(*theme));
    EXPECT_EQ(theme->ID, "my-ocean");
    // Even an edited example is restored to its original text on the next themesDirectory call.
    writeText(folder() / kThemeExampleFileName, "edited");
    ASSERT_TRUE(themesDirectory(dir.path()));
    EXPECT_EQ(testing::readText(folder() / kThemeExampleFileName), example);
}

// The extension match ignores case, so ".JSON" is read, while a non-json file and a directory
// named "*.json" are skipped without an error. Ids are compared after lower-casing, and the first
// file wins. FIFOs and symlinks, even one pointing at a valid theme, are refused. Loaded themes
// are sorted by lower-cased name, whatever the file order.
TEST_F(ThemeFolder, GoodAndBadFilesInNameOrder) {
    writeText(folder() / "a-first.json", themeJson("shared", "Zebra", R"({"blue": "#abcdef"})"));
    writeText(folder() / "b-duplicate.JSON", themeJson("SHARED", "Other"));
    writeText(folder() / "c-extra-key.json", R"({"id": "x", "name": "X", "base": "dark", "colors": {}, "bad": true})");
    writeText(folder() / "d-broken.json", "{ not json");
    writeText(folder() / "e-bad-color.json", themeJson("e", "E", R"({"red": "#12345"})"));
    writeText(folder() / "f-apple.json", themeJson("apple", "apple", R"({"green": "#00ff00"})"));
    writeText(folder() / "g-large.json", std::string(kMaxThemeFileBytes + 1, ' '));
    writeText(folder() / "notes.txt", "ignored");
    fs::create_directories(folder() / "folder.json");
    ASSERT_EQ(::mkfifo((folder() / "h-fifo.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder() / "i-device-link.json");
    fs::create_symlink(folder() / "a-first.json", folder() / "j-link.json");

    auto response = loadCustomThemesFromDirectory(folder());
    ASSERT_EQ(response.themes.size(), 2u);
    EXPECT_EQ(response.themes[0].Name, "apple");  // sorted by lower-cased name
    EXPECT_EQ(response.themes[1], (CustomTheme{"shared", "Zebra", "", "dark", {{"blue", "#ABCDEF"}}}));
    EXPECT_EQ(response.errors, (std::vector<std::string>{
                                   "b-duplicate.JSON: duplicate id \"shared\" (already used by a-first.json)",
                                   "c-extra-key.json: invalid JSON: unknown field \"bad\"",
                                   "d-broken.json: invalid JSON: " + decodeCustomTheme("{ not json").errorText(),
                                   "e-bad-color.json: red must be a color in #RRGGBB format",
                                   "g-large.json: file is larger than 64 KB",
                                   "h-fifo.json: not a regular file",
                                   "i-device-link.json: symbolic links are not read",
                                   "j-link.json: symbolic links are not read",
                               }));
}

// Sixty files sorted by name: only the first fifty are examined, so the last theme is t49, and a
// single note is added to errors.
TEST_F(ThemeFolder, OnlyTheFirstFiftyFilesAreExamined) {
    for (int i = 0; i < 60; ++i) {
        writeText(folder() / fmt::format("theme-{:02}.json", i), themeJson(fmt::format("t{:02}", i), "T"));
    }
    auto response = loadCustomThemesFromDirectory(folder());
    EXPECT_EQ(response.themes.size(), 50u);
    EXPECT_EQ(response.themes.back().ID, "t49");
    EXPECT_EQ(response.errors, std::vector<std::string>{"only the first 50 theme files were loaded"});
}

// A missing folder gives one prefixed error instead of failing. An empty data path, or a regular
// file in place of the folder, makes themesDirectory fail with its own message.
TEST_F(ThemeFolder, UnusableFolders) {
    auto missing = loadCustomThemesFromDirectory(dir / "missing");
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0].rfind("read themes directory: ", 0), 0u) << missing.errors[0];
    EXPECT_EQ(themesDirectory("").errorText(), "application data directory is unavailable");
    writeText(dir / "file", "x");
    EXPECT_EQ(themesDirectory(dir / "file").errorText().rfind("create themes directory: ", 0), 0u);
}

// GetCustomThemes reads the "themes" folder under the config folder, and the example file appears
// there as a side effect.
TEST(AppThemes, ThemesComeFromTheConfigFolder) {
    testing::AppFixture fixture;
    auto app = fixture.newApp();
    auto themesFolder = fixture.env.folders.config / "themes";
    fs::create_directories(themesFolder);
    writeText(themesFolder / "mine.json", themeJson("mine", "Mine"));
    auto response = app->GetCustomThemes();
    ASSERT_TRUE(response) << response.errorText();
    EXPECT_EQ(response->directory, themesFolder.string());
    ASSERT_EQ(response->themes.size(), 1u);
    EXPECT_EQ(response->themes[0].ID, "mine");
    EXPECT_TRUE(fs::exists(themesFolder / kThemeExampleFileName));
}

}  // namespace
}  // namespace tarnwick
