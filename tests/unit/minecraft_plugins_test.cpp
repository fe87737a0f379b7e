// The rules of plugins that need no vendor: the catalogue, the search's request, the naming of a plugin, which
// file and digest of a version are taken, the progress arithmetic, and the refusals that come before any request.

#include "gameservers/minecraft/minecraft_plugins.h"
#include "gameservers/minecraft/modrinth_client.h"
#include "gameservers/minecraft/plugin_catalogue.h"
#include "gameservers/minecraft/plugin_installer.h"
#include "support/fake_http_client.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::FakeHttpClient;
using testing::TempDir;

// Base URL of the fake vendor; every expected request URL is built from it.
const std::string kBase = "https://modrinth.example";
// The search test checks that this header is sent with the request.
const HttpHeaders kAgent = {{"User-Agent", "Tarnwick/test"}};

// Builds the versions URL the client must request: game_versions and loaders are percent-encoded
// JSON arrays holding the Minecraft version and "paper".
std::string versionsUrl(const std::string& project, const std::string& minecraft) {
    return kBase + "/v2/project/" + project + "/version?game_versions=%5B%22" + minecraft +
           "%22%5D&loaders=%5B%22paper%22%5D";
}

TEST(PluginCatalogue, ListsTheBuiltInPluginsInOrderAndNamesThemIgnoringCase) {
    // The built-in catalogue has nine entries in a fixed order, none recommended and none with an
    // icon.
    const auto catalogue = paperPluginCatalogue();
    std::vector<std::string> ids, names;
    for (const auto& option : catalogue) {
        ids.push_back(option.ID);
        names.push_back(option.Name);
        EXPECT_FALSE(option.Recommended);
        EXPECT_TRUE(option.IconURL.empty());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"luckperms", "viaversion", "geyser", "1u6JkXh5", "DKY9btbd", "hXiIvTyT",
                                             "3IEZ9vol", "TsLS8Py5", "9eGKb6K1"}));
    EXPECT_EQ(names, (std::vector<std::string>{"LuckPerms", "ViaVersion", "Geyser", "WorldEdit", "WorldGuard",
                                               "EssentialsX", "AuthMe", "SkinsRestorer", "Simple Voice Chat"}));
    // Descriptions are compared byte for byte, non-Latin text included.
    EXPECT_EQ(catalogue[2].Description, "Подключение игроков Minecraft Bedrock");
    // With an empty icon URL the encoded record has no icon key, while recommended is written even
    // when false.
    EXPECT_EQ(encodeRecord(catalogue.back()).dump(),
              R"({"id":"9eGKb6K1","name":"Simple Voice Chat","description":"Proximity voice chat with automatic UDP forwarding.","recommended":false})");

    // Lookup by id ignores case, and an id not in the catalogue gives "".
    EXPECT_EQ(catalogueNameFor("9EGKB6K1"), "Simple Voice Chat");
    EXPECT_EQ(catalogueNameFor("LuckPerms"), "LuckPerms");
    EXPECT_EQ(catalogueNameFor("unknown"), "");
}

TEST(PluginSearch, AsksWithSortedEncodedKeysOnlyForTwoCharactersOrMore) {
    // Query keys come sorted as facets, limit, query, with reserved characters percent-encoded,
    // the space written as '+', and the limit fixed at 12.
    EXPECT_EQ(modrinthSearchQuery("voice chat"),
              "facets=%5B%5B%22project_type%3Aplugin%22%5D%2C%5B%22categories%3Apaper%22%5D%5D&limit=12&query=voice+chat");

    auto http = std::make_shared<FakeHttpClient>();
    // The base has a trailing slash here, yet the expected search URL below has a single slash
    // after kBase.
    ModrinthClient modrinth(http, kBase + "/", kAgent);
    // After trimming, fewer than two characters returns an empty list with no request. "Ж" is one
    // character though two UTF-8 bytes, so characters are counted, not bytes.
    for (const char* tooShort : {"", "  a  ", "Ж"}) {
        auto found = modrinth.search(tooShort);
        ASSERT_TRUE(found) << found.errorText();
        EXPECT_TRUE(found->empty());
    }
    EXPECT_TRUE(http->requestedURLs().empty());

    // "Жч" is two characters, so it is sent.
    http->respond(kBase + "/v2/search?" + modrinthSearchQuery("Жч"), 200,
                  R"({"hits":[{"project_id":"A1","title":" Voice ","description":" talk ","icon_url":"https://i/a.png"},
                              {"project_id":"","title":"no id"},{"project_id":"B2","title":"  "},
                              {"project_id":"C3","title":"Chat","description":null}]})");
    // The query is trimmed before encoding, since the canned response is keyed on "Жч".
    auto found = modrinth.search("  Жч ");
    ASSERT_TRUE(found) << found.errorText();
    // Hits with an empty project_id or a blank title are dropped. Titles and descriptions are
    // trimmed, and a null description becomes "".
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0], (PaperPluginOption{"A1", "Voice", "talk", "https://i/a.png", false}));
    EXPECT_EQ((*found)[1], (PaperPluginOption{"C3", "Chat", "", "", false}));
    auto requests = http->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& headers = requests[0].headers;
    EXPECT_NE(std::find(headers.begin(), headers.end(), kAgent[0]), headers.end());
}

TEST(PluginNaming, AnIncompatiblePluginIsNamedByTheCatalogueThenTheProjectThenItsId) {
    auto http = std::make_shared<FakeHttpClient>();
    ModrinthClient modrinth(http, kBase, kAgent);
    // Every project answers with an empty versions list for 1.8.8, so each lookup fails and the
    // error must name the plugin.
    http->respond(versionsUrl("9eGKb6K1", "1.8.8"), 200, "[]");
    http->respond(kBase + "/v2/project/9eGKb6K1", 200, R"({"title":"Not this"})");
    http->respond(versionsUrl("farms", "1.8.8"), 200, "[]");
    http->respond(kBase + "/v2/project/farms", 200, R"({"id":"Of4","title":" OldFarms "})");
    http->respond(versionsUrl("gone", "1.8.8"), 200, "[]");
    http->respond(kBase + "/v2/project/gone", 404, R"({"error":"not_found"})");

    struct Case {
        std::string project;
        std::string text;
    };
    // A catalogue entry wins over the vendor's title, so "Not this" is ignored. A fetched title is
    // trimmed, and a failed project request (404) falls back to the id.
    for (const auto& c : std::vector<Case>{
             {"9eGKb6K1", R"(PLUGIN_INCOMPATIBLE:{"projectId":"9eGKb6K1","name":"Simple Voice Chat","minecraftVersion":"1.8.8"})"},
             {"farms", R"(PLUGIN_INCOMPATIBLE:{"projectId":"farms","name":"OldFarms","minecraftVersion":"1.8.8"})"},
             {"gone", R"(PLUGIN_INCOMPATIBLE:{"projectId":"gone","name":"gone","minecraftVersion":"1.8.8"})"},
         }) {
        auto version = modrinth.compatibleVersion(c.project, "1.8.8");
        ASSERT_FALSE(version) << c.project;
        EXPECT_EQ(version.errorText(), c.text);
    }

    // The same order names an installed plugin, with the version's name before the bare id.
    EXPECT_EQ(modrinth.projectName("9EGKB6K1", "v"), "Simple Voice Chat");
    EXPECT_EQ(modrinth.projectName("farms", "v"), "OldFarms");
    // With the project request failing, the trimmed version name is used; an empty one leaves the
    // id.
    EXPECT_EQ(modrinth.projectName("gone", " Gone 1.0 "), "Gone 1.0");
    EXPECT_EQ(modrinth.projectName("gone", ""), "gone");

    // With a name that is not valid UTF-8, the expected text is the plain sentence naming the
    // project id, not the JSON record.
    EXPECT_EQ(pluginCompatibilityErrorText({"p", "\xff", "1.21"}),
              "PLUGIN_INCOMPATIBLE: plugin p is not available for Minecraft 1.21");
}

TEST(PluginVersions, TheFirstCompatibleVersionIsReadWithItsFilesAndDependencies) {
    auto http = std::make_shared<FakeHttpClient>();
    ModrinthClient modrinth(http, kBase, kAgent);
    // The project id "a/b" must be percent-encoded into the path as a%2Fb.
    http->respond(versionsUrl("a%2Fb", "1.21.4"), 200, R"([
        {"id":"V2","project_id":"P","name":"P 2","version_number":"2.0",
         "files":[{"hashes":{"sha512":"aa","sha1":"bb"},"url":"https://f/p.jar","filename":"p.jar","primary":true,"size":7}],
         "dependencies":[{"project_id":"D1","version_id":null,"dependency_type":"required"},
                         {"project_id":"D2","dependency_type":"optional"},
                         {"project_id":null,"version_id":"X","dependency_type":"required"},
                         {"project_id":"D3","dependency_type":"required"}]},
        {"id":"V1"}])");
    // The first element, V2, is the version taken.
    auto version = modrinth.compatibleVersion("a/b", "1.21.4");
    ASSERT_TRUE(version) << version.errorText();
    EXPECT_EQ(version->ID, "V2");
    EXPECT_EQ(version->VersionNumber, "2.0");
    ASSERT_EQ(version->Files.size(), 1u);
    EXPECT_EQ(version->Files[0].Hashes.at("sha512"), "aa");
    EXPECT_EQ(version->Files[0].Size, 7);
    // Only required entries with a project id are kept, in order. D2 is optional, and the entry
    // with a null project_id and only a version_id is skipped.
    EXPECT_EQ(requiredDependencies(*version), (std::vector<std::string>{"D1", "D3"}));

    http->fail(versionsUrl("down", "1.21.4"), "connection reset");
    // A transport failure passes its message through unchanged.
    EXPECT_EQ(modrinth.compatibleVersion("down", "1.21.4").errorText(), "connection reset");
}

// Builds a version file with only a name and the primary flag; hashes and size stay default.
ModrinthVersionFile file(std::string name, bool primary = false) {
    ModrinthVersionFile f;
    f.FileName = std::move(name);
    f.Primary = primary;
    return f;
}

TEST(PluginFiles, ThePrimaryJarIsTakenByItsLastNameElement) {
    struct Case {
        std::vector<ModrinthVersionFile> files;
        std::string chosen;  // empty: refused with `error`
        std::string error;
    };
    // The primary file wins over an earlier one, and with no primary the first file is taken. The
    // kept name is the last element after / or \, so "..\\..\\escape.jar" becomes "escape.jar".
    // The .jar check ignores case, and a name ending in a slash is refused as non-JAR.
    for (const auto& c : std::vector<Case>{
             {{file("sources.jar"), file("plugin.jar", true)}, "plugin.jar", ""},
             {{file("first.jar"), file("second.jar")}, "first.jar", ""},
             {{file("Plugin-1.0.JAR", true)}, "Plugin-1.0.JAR", ""},
             {{file("dist/sub/plugin.jar", true)}, "plugin.jar", ""},
             {{file("..\\..\\escape.jar", true)}, "escape.jar", ""},
             {{file("plugin.zip", true)}, "", "plugin P returned a non-JAR file"},
             {{file("plugin.jar/", true)}, "", "plugin P returned a non-JAR file"},
             {{}, "", "plugin P has no downloadable file"},
         }) {
        ModrinthVersion version;
        version.Files = c.files;
        auto choice = choosePluginFile("P", version);
        if (c.chosen.empty()) {
            ASSERT_FALSE(choice) << c.error;
            EXPECT_EQ(choice.errorText(), c.error);
        } else {
            ASSERT_TRUE(choice) << choice.errorText();
            EXPECT_EQ(choice->fileName, c.chosen);
        }
    }
}

TEST(PluginFiles, TheDigestIsSha512ElseSha256AndAFileWithoutEitherIsRefused) {
    struct Case {
        std::map<std::string, std::string> hashes;
        std::string algorithm;  // empty: refused
        std::string hex;
    };
    // sha512 wins over sha256 and sha1, and a blank sha512 counts as absent. sha1 alone, or no
    // hashes, is refused with one message.
    for (const auto& c : std::vector<Case>{
             {{{"sha1", "11"}, {"sha256", "22"}, {"sha512", "55"}}, "sha512", "55"},
             {{{"sha256", "22"}}, "sha256", "22"},
             {{{"sha512", " "}, {"sha256", "22"}}, "sha256", "22"},
             {{{"sha1", "11"}}, "", ""},
             {{}, "", ""},
         }) {
        ModrinthVersionFile f = file("p.jar");
        f.Hashes = c.hashes;
        auto digest = choosePluginDigest("P", f);
        if (c.algorithm.empty()) {
            ASSERT_FALSE(digest);
            EXPECT_EQ(digest.errorText(), "plugin P has no published hash");
        } else {
            ASSERT_TRUE(digest) << digest.errorText();
            EXPECT_EQ(digest->algorithm, c.algorithm);
            EXPECT_EQ(digest->hex, c.hex);
        }
    }
}

TEST(PluginProgress, DependenciesShareUpToThirtyPercentAndTheDownloadFillsTo98) {
    // The expected values fit 0.08 + (index + fraction) / count × 0.22. For example, (0 + 0.5) / 2
    // × 0.22 = 0.055 gives 0.135, and index 1 complete reaches 0.30.
    EXPECT_DOUBLE_EQ(dependencyShare(0, 2, 0), 0.08);
    EXPECT_DOUBLE_EQ(dependencyShare(0, 2, 0.5), 0.135);
    EXPECT_DOUBLE_EQ(dependencyShare(1, 2, 0), 0.19);
    EXPECT_DOUBLE_EQ(dependencyShare(1, 2, 1), 0.30);
    // The download runs from 0.08, or from 0.30 after dependencies, up to 0.98. For example, 0.08
    // + 0.5 × 0.90 = 0.53.
    EXPECT_DOUBLE_EQ(downloadShare(false, 0), 0.08);
    EXPECT_DOUBLE_EQ(downloadShare(false, 0.5), 0.53);
    EXPECT_DOUBLE_EQ(downloadShare(true, 0), 0.30);
    EXPECT_DOUBLE_EQ(downloadShare(true, 1), 0.98);

    MinecraftPluginProgress event{"s", "p", "", 0.03};
    // The event encodes all four fields, the empty name included.
    EXPECT_EQ(encodeRecord(event).dump(), R"({"serverId":"s","projectId":"p","name":"","progress":0.03})");
}

// A store with one server, and plugins whose vendor must never be asked.
struct PluginStore {
    // Builds a store rooted in the temp folder with server s1 on 1.21.4, then plugins over it with
    // the fake vendor. isRunning reads running at call time, so a test may set it after
    // construction.
    PluginStore() {
        MinecraftServerManagerOptions storeOptions;
        storeOptions.root = storeOptions.defaultRoot = dir / "servers";
        store = std::make_unique<MinecraftServerManager>(storeOptions);
        MinecraftServer server;
        server.ID = "s1";
        server.Directory = (dir / "servers" / "s1").string();
        server.MinecraftVersion = "1.21.4";
        EXPECT_TRUE(store->addServer(server));
        MinecraftPluginsOptions options;
        options.store = store.get();
        options.modrinth = std::make_shared<ModrinthClient>(http, kBase, kAgent);
        options.isRunning = [this](std::string_view id) { return id == running; };
        plugins = std::make_unique<MinecraftPlugins>(options);
    }
    // dir is declared first so it is built before the constructor body uses it. Members are
    // destroyed in reverse, so plugins, which holds store.get() as a raw pointer, goes before
    // store.
    TempDir dir;
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::unique_ptr<MinecraftServerManager> store;
    std::string running;
    std::unique_ptr<MinecraftPlugins> plugins;
};

TEST(PluginStoreRules, RequestsThatCannotChangeAnythingAreRefusedBeforeAnyRequest) {
    PluginStore rig;
    // s1 is marked running so the running check can be reached.
    rig.running = "s1";
    enum class Change { Install, Remove };
    struct Case {
        Change change;
        std::string server;
        std::string argument;  // the project, or the file name
        std::string error;
    };
    // The cases fix the order of checks. For install, a blank project is refused before the server
    // lookup, and the lookup before the running check. For remove, the file name is checked first,
    // so a blank or non-JAR name is refused even on a running server.
    for (const auto& c : std::vector<Case>{
             {Change::Install, "s1", "  ", "plugin is required"},
             {Change::Install, "nope", "P", "server not found"},
             {Change::Install, "s1", "P", "stop the server before changing plugins"},
             {Change::Remove, "s1", "plugin.zip", "invalid plugin file"},
             {Change::Remove, "s1", "plugin.jar/", "invalid plugin file"},
             {Change::Remove, "s1", "   ", "invalid plugin file"},
             {Change::Remove, "nope", "p.jar", "server not found"},
             {Change::Remove, "s1", "p.jar", "stop the server before changing plugins"},
         }) {
        auto changed = c.change == Change::Install ? rig.plugins->InstallPlugin(c.server, c.argument)
                                                   : rig.plugins->RemovePlugin(c.server, c.argument);
        ASSERT_FALSE(changed) << c.error;
        EXPECT_EQ(changed.errorText(), c.error);
    }
    // None of the refusals reached the vendor.
    EXPECT_TRUE(rig.http->requestedURLs().empty());
    // The catalogue is returned as built in, though s1 is running.
    EXPECT_EQ(rig.plugins->GetPluginCatalog(), paperPluginCatalogue());
}

}  // namespace
}  // namespace tarnwick
