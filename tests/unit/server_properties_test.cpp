// server.properties: reading with defaults, validation, writing into the file's own lines, and the MOTD's encoding
// repair.

#include "gameservers/minecraft/properties_file.h"
#include "gameservers/minecraft/server_properties.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using testing::readText;
using testing::TempDir;
using testing::writeText;

// Every test starts from a copy of these defaults and changes only what it checks. The name given
// here becomes the MOTD: a new file written from them ends in "motd=My Server".
MinecraftServerProperties valid() { return defaultMinecraftServerProperties("My Server"); }

TEST(ServerProperties, MissingFileGivesDefaults) {
    TempDir dir;
    auto read = readMinecraftServerProperties(dir.path(), "My Server");
    ASSERT_TRUE(read.ok()) << read.errorText();
    // A missing file is not an error. The read returns exactly the defaults built with the same
    // name, so a fresh server directory needs no special case.
    EXPECT_EQ(*read, valid());
    EXPECT_EQ(read->MaxPlayers, 20);
    EXPECT_EQ(read->Difficulty, "easy");
    EXPECT_TRUE(read->PVP);
}

// Shows what reading tolerates. CRLF endings and "TRUE" still give true, spaces around "=" and a
// leading "+" are taken for integers, and "T" counts as true. A value that does not parse leaves
// that key at its default instead of failing the read.
TEST(ServerProperties, ReadsKnownKeysThatParse) {
    TempDir dir;
    writeText(dir / "server.properties",
              "#Minecraft server properties\r\n"
              "online-mode=TRUE\r\n"
              "max-players = +42\n"
              "view-distance=lots\n"
              "pvp=yes\n"
              "white-list=T\n"
              "difficulty=\n"
              "gamemode=Creative\n"
              "spawn-protection=-1\n"
              "motd: not a separator\n"
              "motd=first\n"
              "motd=second \\u0041\n");
    auto read = readMinecraftServerProperties(dir.path(), "default");
    ASSERT_TRUE(read.ok()) << read.errorText();
    EXPECT_TRUE(read->OnlineMode);
    EXPECT_EQ(read->MaxPlayers, 42);
    // "lots" is no integer, so the default of 10 stays.
    EXPECT_EQ(read->ViewDistance, 10);  // does not parse: the default
    EXPECT_TRUE(read->PVP);             // "yes" is not a boolean spelling
    EXPECT_TRUE(read->WhiteList);
    // An empty value is kept as it stands. Reading applies no validation, which is also why
    // "Creative" and a spawn protection of -1 come through here but fail
    // validateMinecraftServerProperties.
    EXPECT_EQ(read->Difficulty, "");  // present, even empty
    EXPECT_EQ(read->GameMode, "Creative");
    EXPECT_EQ(read->SpawnProtection, -1);
    EXPECT_EQ(read->MOTD, "second A");  // the last "motd" wins
}

TEST(ServerProperties, RefusesWhatIsOutOfRange) {
    struct Case {
        void (*change)(MinecraftServerProperties&);
        std::string error;
    };
    // Each case breaks one rule and names the exact message. Difficulty and game mode are compared
    // case-sensitively, so "Hard" fails.
    const std::vector<Case> cases = {
        {[](auto& p) { p.MaxPlayers = 0; }, "max players must be between 1 and 1000"},
        {[](auto& p) { p.MaxPlayers = 1001; }, "max players must be between 1 and 1000"},
        {[](auto& p) { p.SpawnProtection = -1; }, "spawn protection must be between 0 and 1000"},
        {[](auto& p) { p.ViewDistance = 1; }, "view distance must be between 2 and 32"},
        {[](auto& p) { p.ViewDistance = 33; }, "view distance must be between 2 and 32"},
        {[](auto& p) { p.SimulationDistance = 33; }, "simulation distance must be between 2 and 32"},
        {[](auto& p) { p.Difficulty = "Hard"; }, "invalid difficulty"},
        {[](auto& p) { p.GameMode = "hardcore"; }, "invalid game mode"},
        {[](auto& p) { p.MOTD = std::string(201, 'x'); }, "MOTD is too long"},
        // The order of the checks: the first rule broken is named.
        {[](auto& p) { p.MaxPlayers = 0, p.Difficulty = "x"; }, "max players must be between 1 and 1000"},
    };
    // The unchanged defaults must pass, or every failing case below would prove nothing.
    EXPECT_TRUE(validateMinecraftServerProperties(valid()).ok());
    for (const auto& c : cases) {
        // A fresh copy per case keeps one case's change from leaking into the next.
        auto properties = valid();
        c.change(properties);
        auto status = validateMinecraftServerProperties(properties);
        ASSERT_FALSE(status.ok()) << c.error;
        EXPECT_EQ(status.errorText(), c.error);
    }
    // Every range bound is inclusive. 1000 players, view distance 2, simulation distance 32 and
    // spawn protection 0 all pass, while 1001, 1, 33 and -1 fail above.
    auto edge = valid();
    edge.MaxPlayers = 1000, edge.ViewDistance = 2, edge.SimulationDistance = 32, edge.SpawnProtection = 0;
    // The MOTD limit counts bytes, not characters: 100 + 50 + 50 = 200 bytes passes, while 201
    // fails above. Each non-ASCII byte counts as one.
    edge.MOTD = std::string(100, 'x') + std::string(50, '\xD0') + std::string(50, '\x9F');  // exactly 200 bytes
    EXPECT_TRUE(validateMinecraftServerProperties(edge).ok());
}

// Writing edits the existing file rather than replacing it. Comments, blank lines and the
// commented "#motd" line stay. Every occurrence of a key, even " motd = two" with spaces, is
// rewritten as "key=value". Keys not yet in the file are appended after its last line.
TEST(ServerProperties, WritesIntoTheExistingLines) {
    TempDir dir;
    writeText(dir / "server.properties",
              "#Minecraft server properties\n"
              "#motd=old comment\n"
              "server-port=25565\n"
              "motd=one\n"
              "level-name=world\n"
              "\n"
              " motd = two\n"
              "max-players=5\n");
    auto properties = valid();
    // The newline comes out as a space (see "motd=Line break"), so a MOTD can never start a line
    // of its own in the file.
    properties.MOTD = "Line\nbreak";
    properties.MaxPlayers = 7;
    // A port of 0 leaves the file's "server-port=25565" line untouched.
    ASSERT_TRUE(writeMinecraftServerPropertiesWithPort(dir.path(), 0, properties).ok());
    // The appended keys follow the same order as in a new file, leaving out server-port, motd and
    // max-players, which were already present.
    EXPECT_EQ(readText(dir / "server.properties"),
              "#Minecraft server properties\n"
              "#motd=old comment\n"
              "server-port=25565\n"
              "motd=Line break\n"
              "level-name=world\n"
              "\n"
              "motd=Line break\n"
              "max-players=7\n"
              "online-mode=false\n"
              "difficulty=easy\n"
              "gamemode=survival\n"
              "pvp=true\n"
              "allow-flight=false\n"
              "white-list=false\n"
              "enable-command-block=false\n"
              "spawn-protection=16\n"
              "view-distance=10\n"
              "simulation-distance=10\n");

    // A nonzero port rewrites the existing server-port line in place. The search below, wrapped in
    // newlines, checks it is a whole line.
    ASSERT_TRUE(writeMinecraftServerPropertiesWithPort(dir.path(), 25570, properties).ok());
    EXPECT_NE(readText(dir / "server.properties").find("\nserver-port=25570\n"), std::string::npos);
}

// A new file gets server-port first, then the remaining keys in a fixed order with motd last.
TEST(ServerProperties, NewFileGetsTheKeysInOrder) {
    TempDir dir;
    auto properties = valid();
    properties.OnlineMode = true;
    ASSERT_TRUE(writeMinecraftServerPropertiesWithPort(dir.path(), 25565, properties).ok());
    EXPECT_EQ(readText(dir / "server.properties"),
              "server-port=25565\nonline-mode=true\nmax-players=20\ndifficulty=easy\ngamemode=survival\npvp=true\n"
              "allow-flight=false\nwhite-list=false\nenable-command-block=false\nspawn-protection=16\n"
              "view-distance=10\nsimulation-distance=10\nmotd=My Server\n");
    // Only the permission bits are compared: 0644 is read and write for the owner, read for
    // everyone else.
    EXPECT_EQ(std::filesystem::status(dir / "server.properties").permissions() & std::filesystem::perms::mask,
              std::filesystem::perms(0644));
}

TEST(ServerProperties, CyrillicMotdIsEscapedAndReadsBack) {
    TempDir dir;
    auto properties = valid();
    properties.MOTD = "Привет, мир";
    ASSERT_TRUE(writeMinecraftServerPropertiesWithPort(dir.path(), 0, properties).ok());
    EXPECT_NE(readText(dir / "server.properties").find("\nmotd=\\u041F\\u0440\\u0438\\u0432\\u0435\\u0442, "
                                                       "\\u043C\\u0438\\u0440\n"),
              std::string::npos);
    auto read = readMinecraftServerProperties(dir.path(), "x");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->MOTD, "Привет, мир");
}

// Validation runs before anything is written. A refused value ("Easy", failing because difficulty
// is case-sensitive) leaves the file byte for byte as it was.
TEST(ServerProperties, InvalidPropertiesAreNotWritten) {
    TempDir dir;
    writeText(dir / "server.properties", "motd=kept\n");
    auto properties = valid();
    properties.Difficulty = "Easy";
    auto status = writeMinecraftServerPropertiesWithPort(dir.path(), 0, properties);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.errorText(), "invalid difficulty");
    EXPECT_EQ(readText(dir / "server.properties"), "motd=kept\n");
}

TEST(ServerProperties, OverlongLineFailsTheReadAndTheFileIsKept) {
    TempDir dir;
    const std::string content = "motd=a\nlong=" + std::string(kPropertiesLineLimit, 'x') + "\n";
    writeText(dir / "server.properties", content);
    auto read = readServerPropertiesFile(dir / "server.properties");
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.errorText().find("line 2 is longer than 64 KiB"), std::string::npos) << read.errorText();
    // Writing and migration read the file first, so both fail on the same line and neither touches
    // it, as the comparison below checks.
    EXPECT_FALSE(writeMinecraftServerPropertiesWithPort(dir.path(), 0, valid()).ok());
    EXPECT_FALSE(migrateMinecraftServerPropertiesEncoding(dir.path()).ok());
    EXPECT_EQ(readText(dir / "server.properties"), content);

    // A line of exactly the limit is read.
    writeText(dir / "server.properties", "k=" + std::string(kPropertiesLineLimit - 2, 'x'));
    // "k=" plus the limit minus 2 is exactly the limit, with no newline at the end. The limit is
    // inclusive.
    EXPECT_TRUE(readServerPropertiesFile(dir / "server.properties").ok());
}

TEST(ServerProperties, MigrationRewritesMisreadMotdOnce) {
    TempDir dir;
    // "Привет" stored by an earlier version as its UTF-8 bytes misread as Latin-1 and written as UTF-8 again.
    const std::string misread = "\xC3\x90\xC2\x9F\xC3\x91\xC2\x80\xC3\x90\xC2\xB8\xC3\x90\xC2\xB2\xC3\x90\xC2\xB5"
                                "\xC3\x91\xC2\x82";
    writeText(dir / "server.properties", "#comment\nmotd=" + misread + "\nmotd=later\npvp=true\n");
    // Reading does not repair anything. It only applies the rule that the last motd wins.
    auto read = readMinecraftServerProperties(dir.path(), "x");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->MOTD, "later");

    // Migration returns whether it changed the file.
    auto changed = migrateMinecraftServerPropertiesEncoding(dir.path());
    ASSERT_TRUE(changed.ok()) << changed.errorText();
    EXPECT_TRUE(*changed);
    EXPECT_EQ(readText(dir / "server.properties"),
              "#comment\nmotd=\\u041F\\u0440\\u0438\\u0432\\u0435\\u0442\nmotd=later\npvp=true\n");

    // A second run finds nothing to repair and reports no change, so migration can run on every
    // start.
    changed = migrateMinecraftServerPropertiesEncoding(dir.path());
    ASSERT_TRUE(changed.ok());
    EXPECT_FALSE(*changed);

    // In a directory without server.properties, migration succeeds, reports no change and creates
    // no file.
    TempDir empty;
    changed = migrateMinecraftServerPropertiesEncoding(empty.path());
    ASSERT_TRUE(changed.ok());
    EXPECT_FALSE(*changed);
    EXPECT_FALSE(std::filesystem::exists(empty / "server.properties"));
}

// A backslash at the very end of a value is kept literally. It is neither dropped nor taken to
// continue onto the next line.
TEST(ServerProperties, TrailingBackslashIsKept) {
    TempDir dir;
    writeText(dir / "server.properties", "motd=ends with \\\n");
    auto read = readMinecraftServerProperties(dir.path(), "x");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->MOTD, "ends with \\");
}

// Keys are camelCase and follow the record's field order.
TEST(ServerProperties, RecordCrossesAsJson) {
    EXPECT_EQ(encodeRecord(valid()).dump(),
              R"({"onlineMode":false,"maxPlayers":20,"difficulty":"easy","gameMode":"survival","pvp":true,)"
              R"("allowFlight":false,"whiteList":false,"enableCommandBlock":false,"spawnProtection":16,)"
              R"("viewDistance":10,"simulationDistance":10,"motd":"My Server"})");
    // Fields missing from the JSON take their defaults, which is why ViewDistance is 10.
    auto decoded = decodeRecord<MinecraftServerProperties>(Json::parse(R"({"maxPlayers":8,"motd":"m"})"));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->MaxPlayers, 8);
    EXPECT_EQ(decoded->ViewDistance, 10);
    EXPECT_EQ(decoded->MOTD, "m");
}

}  // namespace
}  // namespace tarnwick
