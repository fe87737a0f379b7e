// The local Minecraft servers' records and the rules beside the store: JSON forms, manifest, memory sizing,
// /proc/meminfo, disk figures, path containment and the servers folder layout.

#include "core/records/record_typescript.h"
#include "gameservers/minecraft/memory_info.h"
#include "gameservers/minecraft/minecraft_server_records.h"
#include "gameservers/minecraft/server_folders.h"
#include "gameservers/minecraft/server_manifest.h"
#include "gameservers/shared/disk_space.h"
#include "gameservers/shared/path_containment.h"
#include "platform/machine_resources.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using testing::readText;
using testing::TempDir;

// One GiB in bytes; shifting a byte count right by 20 gives MiB, and by 21 half of that.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A stopped local record with the basic fields set and the cloud, process and plugin fields left
// at their defaults.
MinecraftServer localServer() {
    MinecraftServer s;
    s.ID = "5f0c6d3e-8a8b-4b7e-9d55-0a1b2c3d4e5f";
    s.Name = "Survival";
    s.MinecraftVersion = "1.21.4";
    s.PaperBuild = "232";
    s.Directory = "/srv/mc/5f0c6d3e-8a8b-4b7e-9d55-0a1b2c3d4e5f";
    s.Port = 25565;
    s.MemoryMB = 2048;
    s.LevelName = "world";
    s.CreatedAt = "2026-12-17T16:40:05.25+01:00";
    s.UpdatedAt = s.CreatedAt;
    s.StartupStage = "stopped";
    return s;
}

// Fields encode in a fixed order; empty optional ones such as LastUsedAt, PID and the cloud fields
// are dropped, while flags, progress and the plugin list are always written. worldSource appears
// although localServer never sets it.
TEST(MinecraftServerRecord, LocalRecordLeavesOutEmptyKeysButNeverThePluginList) {
    OrderedJson json = encodeRecord(localServer());
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "minecraftVersion", "paperBuild", "directory", "port",
                                              "memoryMb", "levelName", "worldSource", "createdAt", "updatedAt",
                                              "running", "ready", "startupStage", "startupProgress", "recovered",
                                              "autoPortForward", "portForwarding", "installedPlugins"}));
    EXPECT_EQ(json["installedPlugins"].dump(), "[]");

    // A file that says null for the list still gives [] when written back.
    Json stored = Json::parse(json.dump());
    // A null list decodes to an empty one and is written back as [].
    stored["installedPlugins"] = nullptr;
    auto decoded = decodeRecord<MinecraftServer>(stored);
    ASSERT_TRUE(decoded.ok()) << decoded.errorText();
    EXPECT_EQ(encodeRecord(*decoded)["installedPlugins"].dump(), "[]");
}

TEST(MinecraftServerRecord, EveryFieldSurvivesARoundTrip) {
    MinecraftServer s = localServer();
    s.LastUsedAt = "2026-12-17T17:00:00Z";
    s.Running = s.Ready = s.Recovered = s.AutoPortForward = s.PortForwarding = true;
    s.StartupProgress = 0.8;
    s.PID = 4242;
    // This value and CloudTunnelTokenID need more than 32 bits, so they check that wide integers
    // are kept exactly.
    s.ProcessStartedAt = 1797000000123;
    s.ExternalAddress = "eu1.example.net:40001";
    s.PortForwardError = "PORT_IN_USE: 25565";
    s.InstalledPlugins = {{"P7dR8mSH", "v1", "LuckPerms", "5.4.1", "LuckPerms.jar", "2026-12-17T16:00:00Z"}};
    s.CloudServerID = "77";
    s.CloudOnly = true;
    s.CloudImportID = "imp-1";
    s.CloudStatus = s.CloudDesiredState = s.CloudActualState = s.CloudTunnelState = "running";
    s.CloudReadinessState = "ready";
    s.CloudReadinessError = "none";
    s.CloudExternalAddress = "eu1.example.net:40002";
    s.CloudRoutes = {{"game", "tcp", 40002, "eu1.example.net:40002"}};
    s.CloudTunnelTokenID = 9000000001;
    s.CloudCPULimit = 200;
    s.CloudDiskMB = 10240;
    s.CloudCPUPercent = 12.5;
    s.CloudMemoryUsedBytes = 3 * static_cast<std::int64_t>(kGiB);
    s.CloudDiskUsedBytes = 5 * static_cast<std::int64_t>(kGiB);
    s.CloudMetricsAt = "2026-12-17T17:01:00Z";
    s.CloudError = "QUOTA: over the limit";

    OrderedJson json = encodeRecord(s);
    // Each route encodes its kind, protocol, public port and public address in that order.
    EXPECT_EQ(json["cloudRoutes"].dump(),
              R"([{"kind":"game","protocol":"tcp","publicPort":40002,"publicAddress":"eu1.example.net:40002"}])");
    EXPECT_EQ(json["cloudCpuPercent"].get<double>(), 12.5);
    // The generated TypeScript marks fields that can be left out as optional, while
    // installedPlugins, always written, carries no question mark.
    const std::string typings = typeScriptInterface<MinecraftServer>();
    EXPECT_NE(typings.find("  cloudCpuPercent?: number;\n"), std::string::npos) << typings;
    EXPECT_NE(typings.find("  installedPlugins: InstalledPlugin[];\n"), std::string::npos) << typings;
    // Decoding goes through JSON text, so every field must survive serialization, not just the
    // in-memory object.
    auto decoded = decodeRecord<MinecraftServer>(Json::parse(json.dump()));
    ASSERT_TRUE(decoded.ok()) << decoded.errorText();
    EXPECT_EQ(*decoded, s);
}

// A status event writes only the fields it carries: the empty optional ones are dropped, while the
// flags, the progress as 0.0 and an empty plugin list always appear.
TEST(MinecraftServerRecord, StatusEventKeepsOnlyWhatItCarries) {
    MinecraftServerStatusEvent event;
    event.ServerID = "a";
    event.Stage = "stopped";
    EXPECT_EQ(encodeRecord(event).dump(),
              R"({"serverId":"a","running":false,"ready":false,"stage":"stopped","progress":0.0,)"
              R"("recovered":false,"autoPortForward":false,"portForwarding":false,"installedPlugins":[]})");
}

TEST(MinecraftServerManifest, WrittenFormOfALocalServer) {
    TempDir dir;
    MinecraftServer s = localServer();
    // An empty build, zero memory and a blank level name still yield a manifest; the blank name
    // gives the default world and its nether and end folders.
    s.PaperBuild.clear();
    s.MemoryMB = 0;
    s.LevelName = "  ";
    ASSERT_TRUE(writeMinecraftServerManifest(dir / "srv", managedMinecraftServerManifest(s, "NOW")).ok());
    const std::string expected = R"({
  "formatVersion": 1,
  "type": "paper",
  "minecraftVersion": "1.21.4",
  "javaVersion": 21,
  "worlds": [
    "world",
    "world_nether",
    "world_the_end"
  ],
  "plugins": [],
  "source": {
    "type": "managed-server"
  },
  "updatedAt": "NOW"
})";
    EXPECT_EQ(readText(dir / "srv" / "server-manifest.json"), expected);
    // The file on disk has no trailing newline, while the marshalled text ends with one.
    EXPECT_EQ(marshalMinecraftServerManifest(managedMinecraftServerManifest(s, "NOW")), expected + "\n");
}

TEST(MinecraftServerManifest, StandaloneWorldNamesItsSource) {
    MinecraftWorld world{"abc", "My World", "/home/u/saves/w", "1.16.5", 2586, 0, ""};
    // The version is trimmed, and 1.16.5 maps to Java 16; the source lists the world's id, name
    // and data version but not its folder.
    auto manifest = standaloneWorldServerManifest(" 1.16.5 ", world, "NOW");
    EXPECT_EQ(manifest.MinecraftVersion, "1.16.5");
    EXPECT_EQ(manifest.JavaVersion, 16);
    EXPECT_EQ(encodeRecord(manifest.Source).dump(),
              R"({"type":"minecraft-world","worldId":"abc","worldName":"My World","dataVersion":2586})");
}

// Sizing from total memory. In these cases the maximum is three quarters of the total in whole GiB
// and never under 1024 (16 GiB gives 12288), the options are the fixed steps up to that maximum,
// and the recommendation is a quarter of the total rounded down to a step, kept between 1024 and
// 8192 (64 GiB gives 16384, capped to 8192).
TEST(MinecraftMemory, SizesByTheMachinesMemory) {
    struct Case {
        std::uint64_t total;
        int maxServer;
        std::vector<std::int64_t> options;
        int recommended;
    };
    const std::vector<Case> cases = {
        {1 * kGiB, 1024, {1024}, 1024},
        {4 * kGiB, 3072, {1024, 2048, 3072}, 1024},
        {16 * kGiB, 12288, {1024, 2048, 3072, 4096, 6144, 8192, 12288}, 4096},
        {64 * kGiB, 49152, {1024, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 20480, 24576, 32768, 49152}, 8192},
        // 7.5 GiB rounds to 8 GiB: a maximum of 6144; a quarter (1920 MiB) recommends 1024.
        {7 * kGiB + kGiB / 2, 6144, {1024, 2048, 3072, 4096, 6144}, 1024},
        // 10 GiB: 7 GiB is no step, so it is offered after the steps below it.
        {10 * kGiB, 7168, {1024, 2048, 3072, 4096, 6144, 7168}, 2048},
    };
    for (const auto& c : cases) {
        // Available memory is passed as half the total, which the MB figures must reflect.
        auto info = minecraftMemoryInfo({c.total, c.total / 2});
        EXPECT_EQ(info.TotalMB, static_cast<int>(c.total >> 20));
        EXPECT_EQ(info.AvailableMB, static_cast<int>(c.total >> 21));
        EXPECT_EQ(info.MaxServerMB, c.maxServer) << c.total;
        EXPECT_EQ(info.OptionsMB, c.options) << c.total;
        EXPECT_EQ(info.RecommendedMB, c.recommended) << c.total;
    }
}

// Sizes in kB become bytes. MemAvailable is used when present; otherwise free, buffers and cached
// are added (100 + 20 + 300 = 420 kB). A missing or unreadable MemTotal, or empty input, is an
// error.
TEST(Meminfo, ReadsTotalAndAvailable) {
    struct Case {
        const char* content;
        std::optional<MemoryTotals> expected;
    };
    const std::vector<Case> cases = {
        {"MemTotal:       16314124 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\nCached: 5 kB\n",
         MemoryTotals{16314124ull * 1024, 8000000ull * 1024}},
        // Kernels before MemAvailable: free plus buffers plus page cache.
        {"MemTotal: 2000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 300 kB\n", MemoryTotals{2000ull * 1024, 420ull * 1024}},
        {"garbage\nMemTotal: lots\nMemAvailable: 5 kB\n", std::nullopt},
        {"MemAvailable: 5 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parseMeminfo(c.content);
        if (!c.expected) {
            EXPECT_FALSE(parsed.ok()) << c.content;
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << parsed.errorText();
        EXPECT_EQ(*parsed, *c.expected) << c.content;
    }
}

// Fake machine whose volume usage is fixed and which records the last path measured; measured is
// mutable because volumeUsage is const, and memory just fails.
class FixedVolume final : public MachineResources {
public:
    explicit FixedVolume(VolumeUsage usage) : usage_(usage) {}
    Result<MemoryTotals> memory() const override { return makeError("unused"); }
    Result<VolumeUsage> volumeUsage(const std::filesystem::path& path) const override {
        measured = path;
        return usage_;
    }
    mutable std::filesystem::path measured;

private:
    VolumeUsage usage_;
};

// The path does not exist yet, so the nearest existing parent, the temporary folder, is measured
// instead.
TEST(DiskSpace, MeasuresTheNearestExistingFolder) {
    TempDir dir;
    FixedVolume volume({100 * kGiB, kGiB});
    auto info = getDiskSpaceInfo(dir / "not" / "yet", {}, volume);
    ASSERT_TRUE(info.ok()) << info.errorText();
    EXPECT_EQ(info->Path, (dir / "not" / "yet").string());
    EXPECT_EQ(info->MountPath, dir.path().string());
    EXPECT_EQ(volume.measured, dir.path());
    // 100 GiB total with 1 GiB free gives 99 GiB used, 99%, and low space against the 2 GiB
    // threshold.
    EXPECT_EQ(info->UsedBytes, 99 * kGiB);
    EXPECT_DOUBLE_EQ(info->UsedPercent, 99.0);
    EXPECT_TRUE(info->LowSpace);
    EXPECT_EQ(info->ThresholdBytes, 2 * kGiB);

    auto low = ensureMinimumGameServerDiskSpace(dir.path(), volume);
    ASSERT_FALSE(low.ok());
    EXPECT_EQ(low.errorText(), fmt::format("DISK_SPACE_LOW: free={} threshold={}", kGiB, 2 * kGiB));
    FixedVolume roomy({100 * kGiB, 2 * kGiB});
    // Free space equal to the 2 GiB threshold passes.
    EXPECT_TRUE(ensureMinimumGameServerDiskSpace(dir.path(), roomy).ok());

    // A blank path measures the default, and an existing file its folder.
    testing::writeText(dir / "file", "x");
    // The blank path falls back to the default, which is a file, so its folder is measured.
    auto ofFile = getDiskSpaceInfo("  ", dir / "file", roomy);
    ASSERT_TRUE(ofFile.ok()) << ofFile.errorText();
    EXPECT_EQ(ofFile->MountPath, dir.path().string());
    EXPECT_FALSE(ofFile->LowSpace);
}

// Containment is lexical and strict: the root in any spelling, paths that leave through .., a
// sibling sharing the name as a prefix, and an empty base or path are all rejected with the same
// message.
TEST(PathContainment, OnlyStrictlyInside) {
    const std::filesystem::path root = "/srv/tarnwick/servers";
    struct Case {
        std::filesystem::path base;
        std::filesystem::path path;
        bool inside;
    };
    const std::vector<Case> cases = {
        {root, root / "abc", true},
        {root, root / "abc" / "plugins" / "x.jar", true},
        {root / "", root / "abc/", true},
        {root, root / "abc" / ".." / "def", true},
        {root, root, false},  // the root itself is never a server's folder
        {root, root / "", false},
        {root, root / ".", false},
        {root, root / "abc" / "..", false},
        {root, root / "..", false},
        {root, root / ".." / "other", false},
        {root, "/srv/tarnwick/servers-old/abc", false},
        {root, "/etc", false},
        {root, "", false},
        {"", "/srv/x", false},
    };
    for (const auto& c : cases) {
        auto status = ensurePathInside(c.base, c.path);
        EXPECT_EQ(status.ok(), c.inside) << c.base << " / " << c.path;
        if (!status) {
            EXPECT_EQ(status.errorText(), "path is outside the managed server directory");
        }
    }
}

// Layout of the servers folder setting: blank means the default root data/servers, with data as
// the base and no managed game-servers root; a set folder is trimmed and normalized and holds
// minecraft and game-servers side by side, and the Java runtime sits in java beside the minecraft
// folder, named by major version 21.
TEST(ServerFolders, RootsFollowTheServersFolderSetting) {
    const std::filesystem::path data = "/home/u/.local/share/tarnwick";
    const auto defaultRoot = defaultMinecraftRoot(data);
    EXPECT_EQ(defaultRoot, data / "servers");
    EXPECT_EQ(minecraftRootFor(" ", defaultRoot), defaultRoot);
    EXPECT_EQ(gameServersBaseFolder("", defaultRoot), data);
    EXPECT_EQ(managedGameServersRootFor(""), std::nullopt);

    EXPECT_EQ(minecraftRootFor(" /mnt/games/./x/../ ", defaultRoot), std::filesystem::path("/mnt/games/minecraft"));
    EXPECT_EQ(managedGameServersRootFor("/mnt/games/"), std::filesystem::path("/mnt/games/game-servers"));
    EXPECT_EQ(gameServersBaseFolder("/mnt/games/", defaultRoot), std::filesystem::path("/mnt/games"));
    EXPECT_EQ(javaRuntimeFolder("/mnt/games/minecraft", 21),
              std::filesystem::path("/mnt/games/java/temurin-21-linux-x64"));
}

}  // namespace
}  // namespace tarnwick
