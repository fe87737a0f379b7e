// The test fakes of local Minecraft servers, checked for what a client relies on: the vendors' published digests
// match what they serve (and do not when told to), the Adoptium redirect leads to a runtime whose bin/java is the
// fake java, the Modrinth filters hold, and the fake java listens where server.properties says.

#include "core/curl_http_client.h"
#include "core/json.h"
#include "core/text.h"
#include "gamedetect/minecraft_status.h"
#include "support/fake_vendor.h"
#include "support/fakegame.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <algorithm>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeVendor;
using testing::FakeVendorOptions;

// Hashes the whole buffer in one EVP_Digest call with the given algorithm, then writes each digest
// byte as two lowercase hex digits. SHA-256 gives 64 characters and SHA-512 gives 128, in the form
// the vendors' published checksums are compared in.
std::string digestHex(const std::string& bytes, const EVP_MD* type) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, type, nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// Relative paths get the fake vendor's base URL in front. Absolute https URLs, such as download
// links and Location headers, are sent as they are. A failed send records a non-fatal failure and
// returns an empty HttpResponse, so the caller's own status checks fail and the test goes on.
HttpResponse get(const FakeVendor& vendor, const std::string& url) {
    HttpRequest request;
    request.url = url.starts_with("https://") ? url : vendor.url() + url;
    auto response = vendor.client()->send(request);
    EXPECT_TRUE(response) << request.url << ": " << (response ? "" : response.errorText());
    return response ? *response : HttpResponse{};
}

// Expects a 200 and a body that parses as JSON. On a parse failure it still returns an empty Json
// value, so the caller's checks report the problem instead of the test stopping here.
Json getJson(const FakeVendor& vendor, const std::string& url) {
    HttpResponse response = get(vendor, url);
    EXPECT_EQ(response.status, 200) << url;
    auto parsed = parseJson(response.body);
    EXPECT_TRUE(parsed) << url << ": " << response.body;
    return parsed ? *parsed : Json();
}

TEST(FakeVendor, PaperBuildsPublishTheDigestOfTheJarTheyServeUnlessCorrupted) {
    // Runs the same checks twice, first intact and then with "paper" in the corrupt list. The only
    // result expected to differ between the two runs is the digest comparison below.
    for (bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "corrupted" : "intact");
        FakeVendor vendor(FakeVendorOptions{.corrupt = corrupt ? std::vector<std::string>{"paper"}
                                                               : std::vector<std::string>{}});
        Json groups = getJson(vendor, "/v3/projects/paper")["versions"];
        auto versions = groups["1.21"].get<std::vector<std::string>>();
        // The version group must contain 1.21.4 and at least one name with a hyphen, the
        // pre-release form a client has to skip.
        EXPECT_NE(std::find(versions.begin(), versions.end(), "1.21.4"), versions.end());
        EXPECT_TRUE(std::any_of(versions.begin(), versions.end(),
                                [](const std::string& v) { return v.find('-') != std::string::npos; }));

        Json builds = getJson(vendor, "/v3/projects/paper/versions/1.21.4/builds");
        // At least two builds are needed, so that a newer non-STABLE build and an older STABLE one
        // can both be present.
        ASSERT_TRUE(builds.is_array() && builds.size() >= 2) << builds;
        EXPECT_NE(builds[0]["channel"], "STABLE");  // the newest is a pre-release build
        // Takes the first STABLE build instead of builds[0], because the newest build is
        // deliberately a pre-release.
        auto stable = std::find_if(builds.begin(), builds.end(), [](const Json& b) { return b["channel"] == "STABLE"; });
        ASSERT_NE(stable, builds.end());
        const Json& download = (*stable)["downloads"]["server:default"];
        HttpResponse jar = get(vendor, download["url"].get<std::string>());
        EXPECT_EQ(jar.status, 200);
        // The size must match even when the jar is corrupted. Only the digest differs, so the
        // comparison below is expected to give !corrupt: true when intact, false when corrupted.
        EXPECT_EQ(jar.body.size(), download["size"].get<std::size_t>());
        EXPECT_EQ(digestHex(jar.body, EVP_sha256()) == download["checksums"]["sha256"].get<std::string>(), !corrupt);

        EXPECT_EQ(get(vendor, "/v3/projects/paper/versions/0.9.9/builds").status, 404);
    }
}

// Each case pairs a feature version with the folder its archive unpacks into and the line `java
// -version` must print. Java 8 uses the older "1.8.0_402" form.
TEST(FakeVendor, TheAdoptiumRedirectLeadsToARuntimeWhoseJavaTellsItsVersion) {
    struct Case {
        int major;
        std::string topFolder;
        std::string versionLine;
    };
    const std::vector<Case> cases = {{21, "jdk-21.0.5+11-jre", "openjdk version \"21.0.5\""},
                                     {8, "jdk8u402-b06-jre", "openjdk version \"1.8.0_402\""}};
    FakeVendor vendor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.major);
        std::string major = std::to_string(c.major);
        Json assets = getJson(vendor, "/v3/assets/latest/" + major +
                                          "/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse");
        // The latest-assets query, filtered to a Linux x64 JRE, must name exactly one package.
        ASSERT_EQ(assets.size(), 1u) << assets;
        const Json& package = assets[0]["binary"]["package"];

        HttpResponse redirect =
            get(vendor, "/v3/binary/latest/" + major + "/ga/linux/x64/jre/hotspot/normal/eclipse?project=jdk");
        // The binary endpoint answers with a 307 redirect. Its Location must equal the package
        // link from the assets listing. Following it gives an archive whose size and SHA-256 match
        // that listing.
        EXPECT_EQ(redirect.status, 307);
        ASSERT_EQ(redirect.header("Location"), package["link"].get<std::string>());
        HttpResponse archive = get(vendor, redirect.header("Location"));
        EXPECT_EQ(archive.body.size(), package["size"].get<std::size_t>());
        EXPECT_EQ(digestHex(archive.body, EVP_sha256()), package["checksum"].get<std::string>());

        // Unpacked by a tool of its own, not the client's.
        testing::TempDir dir;
        testing::writeText(dir / package["name"].get<std::string>(), archive.body);
        // The archive is saved under its package name and unpacked with the system tar. The -z
        // flag means it must be a gzipped tarball.
        testing::ChildProcess tar("/bin/tar", {"-xzf", (dir / package["name"].get<std::string>()).string(), "-C",
                                               dir.path().string()});
        ASSERT_EQ(tar.wait(30s), 0);
        auto java = dir / c.topFolder / "bin" / "java";
        ASSERT_TRUE(std::filesystem::is_regular_file(java));
        // The unpacked java must keep its owner-execute bit, or the client could not start it.
        EXPECT_NE(std::filesystem::status(java).permissions() & std::filesystem::perms::owner_exec,
                  std::filesystem::perms::none);
        // The runtime's release file, not the environment, names the version.
        testing::ChildProcess version(java.string(), {"-version"}, {{"FAKEGAME_JAVA_VERSION", "99.0.1"}}, true);
        EXPECT_EQ(version.wait(10s), 0);
        // Standard error is drained for up to a second and searched for the case's version line.
        // On failure it is drained again for the message.
        EXPECT_NE(version.drainStderr(1s).find(c.versionLine), std::string::npos) << version.drainStderr();
    }
}

// With feature version 17 marked as having no JRE, the jre query returns an empty array and the
// jdk query one jdk entry. The jre binary path answers 404 instead of redirecting to the jdk.
TEST(FakeVendor, AFeatureVersionWithoutJreOffersOnlyItsJdk) {
    FakeVendor vendor(FakeVendorOptions{.noJre = {17}});
    // The query ends at "image_type=", so appending "jre" or "jdk" selects the image.
    const std::string assets = "/v3/assets/latest/17/hotspot?architecture=x64&os=linux&vendor=eclipse&image_type=";
    EXPECT_EQ(getJson(vendor, assets + "jre"), Json::array());
    Json jdk = getJson(vendor, assets + "jdk");
    ASSERT_EQ(jdk.size(), 1u);
    EXPECT_EQ(jdk[0]["binary"]["image_type"], "jdk");
    EXPECT_EQ(get(vendor, "/v3/binary/latest/17/ga/linux/x64/jre/hotspot/normal/eclipse").status, 404);
}

TEST(FakeVendor, ModrinthVersionsFollowTheLoaderAndGameVersionFilters) {
    struct Case {
        std::string project;
        std::string loader;
        std::string gameVersion;
        std::vector<std::string> versionIds;
    };
    // The same project gives a different version for each loader and game version. old-farms has
    // nothing for paper 1.21.4 and must give an empty list, not an error.
    const std::vector<Case> cases = {{"simple-voice-chat", "paper", "1.21.4", {"VcB25270"}},
                                     {"simple-voice-chat", "fabric", "1.21.4", {"VcF25270"}},
                                     {"simple-voice-chat", "paper", "1.20.6", {"VcB25150"}},
                                     {"old-farms", "paper", "1.21.4", {}}};
    FakeVendor vendor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project + " " + c.loader + " " + c.gameVersion);
        // Both filters are sent as JSON arrays holding one string, percent-encoded, for example
        // loaders=["paper"].
        std::string query = "loaders=" + text::percentEncode("[\"" + c.loader + "\"]") +
                            "&game_versions=" + text::percentEncode("[\"" + c.gameVersion + "\"]");
        Json versions = getJson(vendor, "/v2/project/" + c.project + "/version?" + query);
        std::vector<std::string> ids;
        for (const auto& v : versions) {
            ids.push_back(v["id"].get<std::string>());
            // Only the first file of each version is fetched. Its SHA-512 must equal the published
            // hash.
            const Json& file = v["files"][0];
            HttpResponse jar = get(vendor, file["url"].get<std::string>());
            EXPECT_EQ(digestHex(jar.body, EVP_sha512()), file["hashes"]["sha512"].get<std::string>());
        }
        EXPECT_EQ(ids, c.versionIds);
    }
    auto asked = vendor.requestedPaths();
    // The recorded path lists game_versions before loaders and holds the brackets and quotes
    // decoded. So requestedPaths does not return the query exactly as it was sent.
    EXPECT_NE(std::find(asked.begin(), asked.end(),
                        "/v2/project/old-farms/version?game_versions=[\"1.21.4\"]&loaders=[\"paper\"]"),
              asked.end());
}

TEST(FakeVendor, FakeJavaServesWhereServerPropertiesSaysAndStopsOnStop) {
    // Typical launch arguments. The fake java takes its port from server.properties in its working
    // folder, not from these arguments.
    const std::vector<std::string> args = {"-Xms1024M", "-Xmx2048M", "-Dfile.encoding=UTF-8", "-jar", "server.jar",
                                           "nogui"};
    testing::TempDir dir;
    int port = testing::pickFreePort(SOCK_STREAM);
    testing::writeText(dir / "mc" / "server.properties",
                       "#Minecraft server properties\nserver-ip=127.0.0.1\nserver-port=" + std::to_string(port) + "\n");
    // The fake is started under the name java in dir/mc. tcpPorts must report exactly the port
    // written into server.properties.
    testing::FakeGame server(dir / "mc", "java", args);
    EXPECT_EQ(server.tcpPorts(), std::vector<int>{port});
    bool done = false;
    // Reads lines, waiting up to 10s for each, until one contains "Done (". The assignment in the
    // condition records whether a match was found, so done stays false if output ends first.
    while (auto line = server.process().readLine(10s)) {
        if ((done = line->find("Done (") != std::string::npos)) break;
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(probeMinecraftJavaStatus("127.0.0.1", port, 2s)) << "no status answer on the properties' port";

    // Started as the client does, with `stop` waiting on its standard input.
    std::filesystem::create_directories(dir / "other");
    // A second copy of the fake, started in a folder without server.properties. It gets "stop\n"
    // as its standard input and must exit 0 within 10s.
    std::filesystem::copy_file(FAKEGAME_PATH, dir / "other" / "java");
    testing::ChildProcess stopping((dir / "other" / "java").string(), args, {}, false, "stop\n",
                                   (dir / "other").string());
    EXPECT_EQ(stopping.wait(10s), 0);
    std::vector<std::string> lines;
    while (auto line = stopping.readLine(1s)) lines.push_back(*line);
    // Returns an iterator to the first collected line containing the text, or lines.end() if none
    // does.
    auto at = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    // Compares positions: "Done (" must come before "Saving worlds". A missing "Saving worlds"
    // yields end(), which would pass this check, so the next line checks it separately.
    EXPECT_LT(at("Done ("), at("Saving worlds"));
    EXPECT_NE(at("Saving worlds"), lines.end());
}

}  // namespace
}  // namespace tarnwick
