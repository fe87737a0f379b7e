// Plugins of a local server against the fake vendor's Modrinth: dependencies installed first and once, files held
// against the published digests, incompatible and unverifiable plugins refused with nothing recorded, and removal
// kept inside the plugins folder.

#include "core/crypto/digest.h"
#include "core/events.h"
#include "gameservers/minecraft/minecraft_plugins.h"
#include "gameservers/minecraft/modrinth_client.h"
#include "gameservers/minecraft/plugin_installer.h"
#include "gameservers/shared/download.h"
#include "support/fake_vendor.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::FakeVendor;
using testing::FakeVendorOptions;
using testing::TempDir;

// TidyLib is a library; WarpSigns requires it; OldFarms is built for 1.16.5 only; BareFiles publishes no hashes.
const std::string kTidyLib = "Lk3mQ9aZ";
const std::string kWarpSigns = "Wp7sG2xN";
const std::string kOldFarms = "Of4rM8kD";
const std::string kBareFiles = "Nh6sX1qP";
// The same User-Agent header goes to the Modrinth client and to the test's own direct version
// lookups in publishedSha512.
const HttpHeaders kAgent = {{"User-Agent", "Tarnwick/test (support@example.invalid)"}};

// Keeps only the payloads of the two event names these tests check and drops every other event;
// the lock lets emitters run alongside each other.
class RecordingEvents final : public EventSink {
public:
    void emitEvent(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mu);
        if (name == "minecraft-plugin:progress") progress.push_back(payload);
        if (name == "minecraft-server:status") statuses.push_back(payload);
    }
    std::mutex mu;
    std::vector<Json> progress;
    std::vector<Json> statuses;
};

// One server record "s1" on version 1.21.4 in a fresh temporary root, a Modrinth client aimed at
// the fake vendor, and the MinecraftPlugins under test; each test builds its own rig, so no state
// carries between tests.
struct PluginRig {
    explicit PluginRig(FakeVendorOptions vendorOptions = {}) : vendor(std::move(vendorOptions)) {
        MinecraftServerManagerOptions storeOptions;
        // Both roots point at the temporary folder, so the manager reads and writes its index only
        // there.
        storeOptions.root = storeOptions.defaultRoot = root;
        store = std::make_unique<MinecraftServerManager>(storeOptions);
        // Registered before any server is added, so every status event the manager emits reaches
        // the recorder.
        store->SetContext(events);
        MinecraftServer server;
        server.ID = "s1";
        server.Name = "Friday";
        server.Directory = folder.string();
        server.MinecraftVersion = "1.21.4";
        fs::create_directories(folder);
        // EXPECT rather than ASSERT: a failed add is reported, but the rig is still fully built.
        EXPECT_TRUE(store->addServer(server));

        // Every Modrinth request goes to the fake vendor, which records each requested path for
        // timesAsked.
        modrinth = std::make_shared<ModrinthClient>(vendor.client(), vendor.url(), kAgent);
        MinecraftPluginsOptions options;
        options.store = store.get();
        options.modrinth = modrinth;
        // The server always counts as stopped, so installs and removals never meet a running
        // server.
        options.isRunning = [](std::string_view) { return false; };
        plugins = std::make_unique<MinecraftPlugins>(options);
    }

    // Sorted names of everything in the plugins folder; the error_code overload gives an empty
    // list instead of throwing when the folder was never created, which the refusal test relies
    // on.
    std::vector<std::string> installedFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder / "plugins", ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Counts the recorded request paths that begin with prefix; a prefix such as "/files/OldFarms"
    // matches any file name starting that way.
    int timesAsked(std::string_view prefix) const {
        auto paths = vendor.requestedPaths();
        return static_cast<int>(
            std::count_if(paths.begin(), paths.end(), [&](const std::string& p) { return p.starts_with(prefix); }));
    }
    // The SHA-512 the vendor publishes for a version's file.
    std::string publishedSha512(const std::string& versionId) const {
        // Asks the vendor directly, bypassing ModrinthClient, so the expected digest does not come
        // from the code under test; the first file's sha512 is used and an empty string comes back
        // after a failed lookup.
        auto version = getJSON(*vendor.client(), vendor.url() + "/v2/version/" + versionId, kAgent);
        EXPECT_TRUE(version) << version.errorText();
        return version ? (*version)["files"][0]["hashes"]["sha512"].get<std::string>() : std::string();
    }
    // Read back from the manager rather than from a call's return value, so it shows what was
    // actually kept.
    std::vector<InstalledPlugin> recorded() const { return store->GetServer("s1")->InstalledPlugins; }

    TempDir dir;
    FakeVendor vendor;
    fs::path root = dir / "servers";
    fs::path folder = root / "s1";
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::unique_ptr<MinecraftServerManager> store;
    std::shared_ptr<ModrinthClient> modrinth;
    std::unique_ptr<MinecraftPlugins> plugins;
};

// Keeps the order of the list, so comparisons check install order as well as membership.
std::vector<std::string> projectsOf(const std::vector<InstalledPlugin>& plugins) {
    std::vector<std::string> ids;
    for (const auto& p : plugins) ids.push_back(p.ProjectID);
    return ids;
}

TEST(MinecraftPlugins, APluginComesWithItsRequiredDependencyFirstAndEveryFileChecked) {
    PluginRig rig;
    // The spaces around the project id must not stop the lookup.
    auto server = rig.plugins->InstallPlugin("s1", " " + kWarpSigns + " ");
    ASSERT_TRUE(server) << server.errorText();

    // Exactly two records, and the dependency comes first.
    ASSERT_EQ(server->InstalledPlugins.size(), 2u);
    auto tidy = server->InstalledPlugins[0];
    auto warp = server->InstalledPlugins[1];
    EXPECT_FALSE(warp.DownloadedAt.empty());
    // DownloadedAt is a time of download; it is checked as non-empty and then blanked on both, so
    // the remaining fields can be compared exactly.
    tidy.DownloadedAt = warp.DownloadedAt = "";
    EXPECT_EQ(tidy, (InstalledPlugin{kTidyLib, "TlV21000", "TidyLib", "2.1.0", "TidyLib-2.1.0.jar", ""}));
    EXPECT_EQ(warp, (InstalledPlugin{kWarpSigns, "WsV13000", "WarpSigns", "1.3.0", "WarpSigns-1.3.0.jar", ""}));
    EXPECT_EQ(rig.installedFiles(), (std::vector<std::string>{"TidyLib-2.1.0.jar", "WarpSigns-1.3.0.jar"}));
    // Hashes the jar as written to disk and compares it with the digest the vendor publishes for
    // that version.
    EXPECT_EQ(crypto::digestHex(crypto::DigestAlgorithm::Sha512, testing::readText(rig.folder / "plugins" / "TidyLib-2.1.0.jar")),
              rig.publishedSha512("TlV21000"));

    // Recorded in the index, the manifest and the status the interface receives.
    MinecraftServerManagerOptions reloadOptions;
    reloadOptions.root = reloadOptions.defaultRoot = rig.root;
    // A second manager on the same root loads the index from disk, so this proves the plugins were
    // saved and not only held in memory.
    EXPECT_EQ(MinecraftServerManager(reloadOptions).GetServer("s1")->InstalledPlugins, server->InstalledPlugins);
    auto manifest = nlohmann::json::parse(testing::readText(rig.folder / "server-manifest.json"));
    EXPECT_EQ(manifest["plugins"].size(), 2u);
    EXPECT_EQ(manifest["plugins"][1]["fileName"], "WarpSigns-1.3.0.jar");
    // One status event for the whole install, already carrying both plugins.
    ASSERT_EQ(rig.events->statuses.size(), 1u);
    EXPECT_EQ(rig.events->statuses[0]["installedPlugins"].size(), 2u);

    // Progress: the plugin looked up, its dependency inside 0.08..0.30, the plugin complete.
    const auto& progress = rig.events->progress;
    // At least the opening lookup, one dependency step, and the closing event.
    ASSERT_GE(progress.size(), 4u);
    // The first event has an empty name, because it is sent at 0.03 before the project has been
    // looked up.
    EXPECT_EQ(progress.front(), Json::parse(R"({"serverId":"s1","projectId":"Wp7sG2xN","name":"","progress":0.03})"));
    EXPECT_EQ(progress.back()["projectId"], kWarpSigns);
    EXPECT_EQ(progress.back()["name"], "WarpSigns");
    EXPECT_EQ(progress.back()["progress"], 1.0);
    double last = 0;
    bool sawDependency = false;
    for (const auto& e : progress) {
        EXPECT_EQ(e["serverId"], "s1");
        // Progress must never fall; the 1e-9 slack allows for floating-point rounding of the
        // sub-ranges.
        EXPECT_GE(e["progress"].get<double>() + 1e-9, last) << e.dump();
        last = e["progress"];
        if (e["projectId"] == kTidyLib) {
            sawDependency = true;
            // Progress for the dependency must stay within the 0.08 to 0.30 band of the overall
            // install.
            EXPECT_GE(e["progress"].get<double>(), 0.08 - 1e-9) << e.dump();
            EXPECT_LE(e["progress"].get<double>(), 0.30 + 1e-9) << e.dump();
        }
    }
    EXPECT_TRUE(sawDependency);
}

TEST(MinecraftPlugins, AnInstalledDependencyIsNeverFetchedAgain) {
    PluginRig rig;
    // TidyLib is installed alone first, so it is already present when WarpSigns asks for it.
    ASSERT_TRUE(rig.plugins->InstallPlugin("s1", kTidyLib));
    auto server = rig.plugins->InstallPlugin("s1", kWarpSigns);
    ASSERT_TRUE(server) << server.errorText();
    EXPECT_EQ(projectsOf(server->InstalledPlugins), (std::vector<std::string>{kTidyLib, kWarpSigns}));
    // One version lookup and one file download for TidyLib across both installs: the second
    // install finds the dependency recorded and skips it.
    EXPECT_EQ(rig.timesAsked("/v2/project/" + kTidyLib + "/version"), 1);
    EXPECT_EQ(rig.timesAsked("/files/TidyLib-2.1.0.jar"), 1);

    // Asking for an installed plugin again changes nothing and asks nothing.
    const auto asked = rig.vendor.requestedPaths().size();
    auto again = rig.plugins->InstallPlugin("s1", kWarpSigns);
    ASSERT_TRUE(again) << again.errorText();
    EXPECT_EQ(projectsOf(again->InstalledPlugins), (std::vector<std::string>{kTidyLib, kWarpSigns}));
    EXPECT_EQ(rig.vendor.requestedPaths().size(), asked);

    // A creation shares one visited set between its plugins: the common dependency comes once.
    ModrinthPluginInstaller installer(rig.modrinth);
    MinecraftPluginSource& source = installer;
    // One visited set shared by both calls: the first call adds TidyLib and WarpSigns to it, so
    // the second call for TidyLib has nothing left to install.
    std::set<std::string> visited;
    std::vector<std::string> names;
    auto report = [&](const std::string& name, const DownloadProgress&) { names.push_back(name); };
    auto first = source.installWithDependencies(kWarpSigns, "1.21.4", rig.dir / "new" / "plugins", visited, report, {});
    auto second = source.installWithDependencies(kTidyLib, "1.21.4", rig.dir / "new" / "plugins", visited, report, {});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(projectsOf(*first), (std::vector<std::string>{kTidyLib, kWarpSigns}));
    EXPECT_TRUE(second->empty());
    // Two downloads in total: one from the earlier install into s1 and one from the first call
    // here; the second call adds none.
    EXPECT_EQ(rig.timesAsked("/files/TidyLib-2.1.0.jar"), 2);
    // The report callback receives the dependency's name, not only the requested plugin's.
    EXPECT_NE(std::find(names.begin(), names.end(), "TidyLib"), names.end());
}

TEST(MinecraftPlugins, PluginsThatCannotBeInstalledLeaveNothingRecorded) {
    // corrupt is handed to the fake vendor to pick what it serves damaged; error is the exact text
    // expected; an empty notDownloaded skips the request check.
    struct Case {
        std::vector<std::string> corrupt;
        std::string project;
        std::string error;
        std::string notDownloaded;  // a file path the vendor must never have been asked for
    };
    // Four refusals: a version mismatch, missing hashes, a damaged file for the plugin itself, and
    // a damaged dependency that must stop its dependent.
    for (const auto& c : std::vector<Case>{
             {{}, kOldFarms,
              R"(PLUGIN_INCOMPATIBLE:{"projectId":"Of4rM8kD","name":"OldFarms","minecraftVersion":"1.21.4"})",
              "/files/OldFarms"},
             {{}, kBareFiles, "plugin Nh6sX1qP has no published hash", "/files/BareFiles"},
             {{"plugin"}, kTidyLib, "download plugin Lk3mQ9aZ: checksum mismatch", ""},
             {{"plugin"}, kWarpSigns,
              "install dependency for Wp7sG2xN: download plugin Lk3mQ9aZ: checksum mismatch", "/files/WarpSigns"},
         }) {
        // A fresh rig per case, so no file or record from one case can hide a leak in the next.
        PluginRig rig(FakeVendorOptions{.corrupt = c.corrupt});
        auto server = rig.plugins->InstallPlugin("s1", c.project);
        ASSERT_FALSE(server) << c.project;
        // The dependency failure comes wrapped with "install dependency for" and the dependent's
        // id in front of the dependency's own error.
        EXPECT_EQ(server.errorText(), c.error);
        // Nothing is recorded, no file remains, and no status event is sent for a refused install.
        EXPECT_TRUE(rig.recorded().empty()) << c.project;
        EXPECT_TRUE(rig.installedFiles().empty()) << c.project;
        EXPECT_TRUE(rig.events->statuses.empty()) << c.project;
        // For the first two cases the refusal comes before any download; for the damaged
        // dependency, WarpSigns' own file is never fetched.
        if (!c.notDownloaded.empty()) EXPECT_EQ(rig.timesAsked(c.notDownloaded), 0) << c.project;
    }
}

TEST(MinecraftPlugins, RemovalReachesOnlyThePluginsFolderAndForgetsAFileAlreadyGone) {
    PluginRig rig;
    // Installs WarpSigns together with its dependency TidyLib.
    ASSERT_TRUE(rig.plugins->InstallPlugin("s1", kWarpSigns));
    // A file of the same name one folder up must survive a name that climbs out.
    testing::writeText(rig.folder / "TidyLib-2.1.0.jar", "not a plugin");

    // A name padded with spaces and climbing one folder up still removes only TidyLib from the
    // plugins folder, while the file of the same name in the server folder is kept.
    auto server = rig.plugins->RemovePlugin("s1", " ../TidyLib-2.1.0.jar ");
    ASSERT_TRUE(server) << server.errorText();
    EXPECT_EQ(projectsOf(server->InstalledPlugins), std::vector<std::string>{kWarpSigns});
    EXPECT_EQ(rig.installedFiles(), std::vector<std::string>{"WarpSigns-1.3.0.jar"});
    EXPECT_EQ(testing::readText(rig.folder / "TidyLib-2.1.0.jar"), "not a plugin");

    // The jar is deleted beforehand, so the next removal has no file to delete.
    fs::remove(rig.folder / "plugins" / "WarpSigns-1.3.0.jar");
    // An upper-case name still matches the recorded file, and the missing file does not fail the
    // removal; the record is dropped.
    server = rig.plugins->RemovePlugin("s1", "WARPSIGNS-1.3.0.jar");
    ASSERT_TRUE(server) << server.errorText();
    EXPECT_TRUE(server->InstalledPlugins.empty());
    EXPECT_TRUE(rig.recorded().empty());
    auto manifest = nlohmann::json::parse(testing::readText(rig.folder / "server-manifest.json"));
    // The manifest on disk also loses the plugin, not only the in-memory record.
    EXPECT_TRUE(manifest["plugins"].empty());
    // Three status events: one for the install and one for each removal.
    EXPECT_EQ(rig.events->statuses.size(), 3u);
}

}  // namespace
}  // namespace tarnwick
