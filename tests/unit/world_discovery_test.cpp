// Discovery of single-player worlds over saves folders the test makes, and where the saves folders are.

#include "gameservers/minecraft/saves_folders.h"
#include "gameservers/minecraft/timestamp.h"
#include "gameservers/minecraft/world_discovery.h"
#include "support/nbt_writer.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeBytes;
using testing::writeLevelDat;
using testing::writeText;

// Sets both the access and modification times. An ASSERT inside a void helper ends only the
// helper, not the test.
void setModified(const fs::path& file, std::time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(WorldDiscovery, ListsReadableWorldsNewestFirst) {
    TempDir dir;
    const fs::path saves = dir / "saves";
    // The padded level name comes back trimmed, as alpha.Name shows.
    writeLevelDat(saves / "Alpha" / "level.dat", "  Alpha World  ", "1.20.1", 3465);
    writeText(saves / "Alpha" / "region" / "r.0.0.mca", "0123456789");
    setModified(saves / "Alpha" / "level.dat", 1700000000, 0);
    writeLevelDat(saves / "Beta" / "level.dat", "", "1.21", 3953);
    // Newer by half a second only: the order follows the time, not the text of the timestamps.
    setModified(saves / "Beta" / "level.dat", 1700000000, 500000000);
    fs::create_directories(saves / "NoLevel" / "region");
    writeBytes(saves / "Corrupt" / "level.dat", "not gzip at all");
    writeText(saves / "notes.txt", "a file, not a world");
    fs::create_directory_symlink(saves / "Alpha", saves / "Linked");

    // Only Alpha and Beta count. A folder without level.dat, an unreadable level.dat, a plain file
    // and a symlink to Alpha add nothing, and neither does listing saves twice or a missing
    // folder.
    auto worlds = discoverMinecraftWorlds({saves, dir / "absent", saves});
    ASSERT_TRUE(worlds.ok()) << worlds.errorText();
    ASSERT_EQ(worlds->size(), 2u);
    const MinecraftWorld& beta = (*worlds)[0];
    const MinecraftWorld& alpha = (*worlds)[1];
    EXPECT_EQ(beta.Name, "Beta");  // an empty level name: the folder's
    EXPECT_EQ(beta.ModifiedAt, formatMinecraftTimestamp({1700000000, 500000000}));
    EXPECT_EQ(alpha.Name, "Alpha World");
    EXPECT_EQ(alpha.Path, (saves / "Alpha").string());
    EXPECT_EQ(alpha.MinecraftVersion, "1.20.1");
    EXPECT_EQ(alpha.DataVersion, 3465);
    // The size sums the world's files: level.dat plus the ten-byte region file.
    EXPECT_EQ(alpha.SizeBytes, static_cast<std::int64_t>(fs::file_size(saves / "Alpha" / "level.dat") + 10));
    EXPECT_EQ(alpha.ModifiedAt, formatMinecraftTimestamp({1700000000, 0}));
    // Forty lowercase hex digits, derived from the world's folder path alone.
    EXPECT_EQ(alpha.ID.size(), 40u);
    EXPECT_EQ(alpha.ID.find_first_not_of("0123456789abcdef"), std::string::npos) << alpha.ID;
    EXPECT_EQ(alpha.ID, minecraftWorldID(saves / "Alpha"));
    EXPECT_NE(alpha.ID, beta.ID);
    EXPECT_EQ(encodeRecord(alpha)["sizeBytes"], alpha.SizeBytes);
}

TEST(WorldDiscovery, IdIsTheSha1OfThePath) {
    // printf '%s' /saves/World | sha1sum
    EXPECT_EQ(minecraftWorldID("/saves/World"), "8a55ee6bad2e121f9fecb2a2ff3f0ec20598c7bc");
    // Paths are compared byte for byte, so a change of case gives another id.
    EXPECT_NE(minecraftWorldID("/saves/World"), minecraftWorldID("/saves/world"));
}

TEST(WorldDiscovery, NoSavesFolderGivesNoWorlds) {
    TempDir dir;
    // Missing folders, even nested ones, are not an error: the result is ok and empty.
    auto worlds = discoverMinecraftWorlds({dir / "missing", dir / "missing" / "saves"});
    ASSERT_TRUE(worlds.ok()) << worlds.errorText();
    EXPECT_TRUE(worlds->empty());
}

// The zone's offset ends a timestamp: "Z", or a sign and hours and minutes.
bool endsWithOffset(const std::string& stamp) {
    // For an offset like "+01:00", the sign sits six characters from the end and the colon three
    // from the end.
    if (!stamp.empty() && stamp.back() == 'Z') return true;
    return stamp.size() > 6 && (stamp[stamp.size() - 6] == '+' || stamp[stamp.size() - 6] == '-') &&
           stamp[stamp.size() - 3] == ':';
}

TEST(WorldDiscovery, TimestampsDropTrailingZerosOfTheFraction) {
    const std::string whole = formatMinecraftTimestamp({1700000000, 0});
    const std::string fraction = formatMinecraftTimestamp({1700000000, 250000000});
    const std::string tiny = formatMinecraftTimestamp({1700000000, 1});
    for (const auto& stamp : {whole, fraction, tiny}) {
        EXPECT_TRUE(endsWithOffset(stamp)) << stamp;
        // Positions 4, 7, 10 and 13 hold the separators of YYYY-MM-DDTHH:MM:SS.
        EXPECT_EQ(stamp.substr(4, 1) + stamp.substr(7, 1) + stamp.substr(10, 1) + stamp.substr(13, 1), "--T:") << stamp;
    }
    // Nineteen characters of date and time, then the offset: one for Z, or six for a signed hh:mm.
    EXPECT_EQ(whole.size(), 19u + (whole.back() == 'Z' ? 1 : 6)) << whole;  // no fraction at all
    EXPECT_EQ(fraction.substr(19, 3), ".25") << fraction;
    // 250000000 ns becomes ".25", exactly three characters longer than the whole second.
    EXPECT_EQ(fraction.size(), whole.size() + 3) << fraction;
    // A single nanosecond keeps all nine digits, with leading zeros.
    EXPECT_EQ(tiny.substr(19, 10), ".000000001") << tiny;
}

TEST(SavesFolders, OfficialLauncherAndLauncherInstances) {
    TempDir dir;
    // Instances are found both under XDG_DATA_HOME and under the per-app data folder beneath HOME.
    // The plain file instgroups.json beside them is not an instance.
    fs::create_directories(dir / "data" / "PrismLauncher" / "instances" / "Fabric" / ".minecraft");
    fs::create_directories(dir / ".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher/instances/Flat");
    fs::create_directories(dir / "data" / "multimc" / "instances" / "Old");
    writeText(dir / "data" / "PrismLauncher" / "instances" / "instgroups.json", "{}");
    const fs::path home = dir.path();
    auto folders = minecraftSavesFolders(fixedEnvironment({{"HOME", home.string()},
                                                           {"XDG_DATA_HOME", (home / "data").string()}}));
    // The official launcher's two folders come first, then both the ".minecraft" and "minecraft"
    // candidates for each instance. They are listed whether or not they exist: Fabric has only
    // .minecraft, Flat and Old have neither.
    const std::vector<fs::path> expected = {
        home / ".minecraft/saves",
        home / ".var/app/com.mojang.Minecraft/.minecraft/saves",
        home / "data/PrismLauncher/instances/Fabric/.minecraft/saves",
        home / "data/PrismLauncher/instances/Fabric/minecraft/saves",
        home / ".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher/instances/Flat/.minecraft/saves",
        home / ".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher/instances/Flat/minecraft/saves",
        home / "data/multimc/instances/Old/.minecraft/saves",
        home / "data/multimc/instances/Old/minecraft/saves",
    };
    EXPECT_EQ(folders, expected);
    // Without HOME or XDG_DATA_HOME, no folder is listed.
    EXPECT_TRUE(minecraftSavesFolders(fixedEnvironment({})).empty());
}

}  // namespace
}  // namespace tarnwick
