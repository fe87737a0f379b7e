/*
 * Serves a fake Paper download API from one catalogue, built per addPaperApi call. buildCatalogue
 * turns the version groups into versions, using the options' groups if given and the built-in list
 * otherwise. Each version gets generated jars, their SHA-256 digests and build metadata. Every
 * route handler holds the same shared_ptr to that catalogue and answers from it: the project with
 * its groups, one version with build ids and Java minimum, its builds with download links, and the
 * jar bytes. Build links have the form baseUrl + /objects/{sha256}/{name}, which is the path the
 * objects route answers. When paper corruption is chosen, each served jar differs from its
 * published digest by one byte.
 */
#include "paper_api.h"

#include "archive_builder.h"
#include "digests.h"

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace fakevendor {

using tarnwickd::Request;
using tarnwickd::Response;
using OrderedJson = nlohmann::ordered_json;

namespace {

// One build as published; publishedSha256 and size are taken from the jar before any corruption.
struct PaperBuild {
    int id = 0;
    std::string channel;
    std::string time;
    std::string fileName;
    std::string publishedSha256;
    std::size_t size = 0;
};

// supported is true only for versions in the first group of the ordered groups object ("1.21" in
// the built-in list).
struct PaperVersion {
    std::string id;
    bool supported = false;
    std::vector<PaperBuild> builds;  // newest first
};

struct PaperCatalogue {
    OrderedJson groups;
    std::map<std::string, PaperVersion> versions;
    struct Jar {
        std::string fileName;
        std::string bytes;  // what is served, which --corrupt paper makes differ from the digest
    };
    // Keyed by the digest a client is told, so a corrupted jar is still found under that digest.
    std::map<std::string, Jar> jarsBySha256;  // by published digest
};

OrderedJson builtInGroups() {
    // A release candidate among the releases: a client offers releases only.
    return OrderedJson::parse(R"({"1.21": ["1.21.4", "1.21.4-rc1", "1.21.3", "1.21.1"],
                                  "1.20": ["1.20.6", "1.20.4"],
                                  "1.16": ["1.16.5"]})");
}

// Any hyphen marks a pre-release: "1.21.4-rc1" is one, "1.21.4" is not.
bool isPreRelease(const std::string& version) { return version.find('-') != std::string::npos; }

// The Java feature version Mojang requires: 21 from 1.20.5, 17 from 1.18, 16 for 1.17, else 8.
int javaMinimum(const std::string& version) {
    int major = 0, minor = 0, patch = 0;
    // sscanf fills what it can and leaves the rest 0: "1.21" gives minor 21 and patch 0, and
    // "1.21.4-rc1" stops at the hyphen with patch 4. The major number is never compared.
    std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch);
    // "1.20.6" (minor 20, patch 6) needs 21, "1.20.4" falls through to 17, and "1.16.5" ends at 8.
    if (minor > 20 || (minor == 20 && patch >= 5)) return 21;
    if (minor >= 18) return 17;
    if (minor == 17) return 16;
    return 8;
}

// The version and build go into version.json, so each (version, build) pair gives different jar
// bytes and its own digest.
std::string paperJar(const std::string& version, int build) {
    OrderedJson about = {{"id", version}, {"build", build}};
    return buildZip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: io.papermc.paperclip.Main\r\n\r\n"},
                     {"version.json", about.dump()}});
}

std::shared_ptr<const PaperCatalogue> buildCatalogue(const VendorOptions& options) {
    auto catalogue = std::make_shared<PaperCatalogue>();
    catalogue->groups = options.paperVersions ? *options.paperVersions : builtInGroups();
    // Only the outer object is checked; a list member that is not a string makes get<std::string>
    // throw.
    if (!catalogue->groups.is_object()) throw std::runtime_error("the Paper versions must be a JSON object of lists");
    bool firstGroup = true;
    for (const auto& [group, members] : catalogue->groups.items()) {
        for (const auto& member : members) {
            PaperVersion version{member.get<std::string>(), firstGroup, {}};
            // Releases get a BETA on top of two STABLE builds; pre-releases get only BETA and
            // ALPHA builds.
            std::vector<std::pair<int, std::string>> builds = {{233, "BETA"}, {232, "STABLE"}, {231, "STABLE"}};
            if (isPreRelease(version.id)) builds = {{2, "BETA"}, {1, "ALPHA"}};
            // Each version restarts at day 22 and steps back two days per build. Build 233 is on
            // the 22nd, 232 on the 20th and 231 on the 18th, so the times agree with newest first.
            int day = 22;
            for (const auto& [id, channel] : builds) {
                std::string jar = paperJar(version.id, id);
                // The digest and size are taken here, before the corruption below touches the jar.
                PaperBuild build{id, channel, "2025-03-" + std::to_string(day) + "T12:08:09Z",
                                 "paper-" + version.id + "-" + std::to_string(id) + ".jar", sha256Hex(jar), jar.size()};
                day -= 2;
                // Corrupted: the same size, one byte different, so only the digest tells.
                if (options.corrupts("paper")) jar.back() = static_cast<char>(jar.back() ^ 0x5a);
                catalogue->jarsBySha256[build.publishedSha256] = {build.fileName, std::move(jar)};
                version.builds.push_back(std::move(build));
            }
            // A version id listed in two groups keeps the entry from the later group.
            catalogue->versions[version.id] = std::move(version);
        }
        firstGroup = false;
    }
    return catalogue;
}

Response notFound(const std::string& message) { return Response::json(404, {{"error", "not_found"}, {"message", message}}); }

// The groups and builds keep their order (newest first), which a plain JSON object would sort away.
Response orderedJson(const OrderedJson& body) {
    Response response;
    response.body = body.dump();
    return response;
}

OrderedJson buildJson(const PaperBuild& build, const std::string& baseUrl) {
    // For example, baseUrl + "/objects/<digest>/paper-1.21.4-233.jar". The base URL must be final
    // before the routes are added.
    std::string url = baseUrl + "/objects/" + build.publishedSha256 + "/" + build.fileName;
    return {{"id", build.id},
            {"time", build.time},
            {"channel", build.channel},
            {"commits", OrderedJson::array({{{"sha", sha1Hex(build.fileName)},
                                             {"time", build.time},
                                             {"message", "Build " + std::to_string(build.id)}}})},
            {"downloads",
             {{"server:default",
               {{"name", build.fileName}, {"checksums", {{"sha256", build.publishedSha256}}}, {"size", build.size},
                {"url", url}}}}}};
}

}  // namespace

void addPaperApi(VendorRoutes& routes, const VendorOptions& options) {
    auto catalogue = buildCatalogue(options);
    // Returns null for any project other than "paper" and for an unknown version. The pointer
    // points into the catalogue the lambda holds, so it stays valid while the route exists.
    auto findVersion = [catalogue](const Request& request) -> const PaperVersion* {
        if (request.params.at("project") != "paper") return nullptr;
        auto it = catalogue->versions.find(request.params.at("version"));
        return it == catalogue->versions.end() ? nullptr : &it->second;
    };

    routes.get("/v3/projects/{project}", [catalogue](Request& request) {
        if (request.params.at("project") != "paper") return notFound("Project not found.");
        // The groups go out exactly as configured, pre-releases included, and in their original
        // order.
        return orderedJson({{"project", {{"id", "paper"}, {"name", "Paper"}}}, {"versions", catalogue->groups}});
    });
    routes.get("/v3/projects/{project}/versions/{version}", [findVersion](Request& request) {
        const PaperVersion* version = findVersion(request);
        if (!version) return notFound("Version not found.");
        nlohmann::json builds = nlohmann::json::array();
        // Only the build ids are listed here, newest first, as in version->builds.
        for (const auto& build : version->builds) builds.push_back(build.id);
        nlohmann::json flags = {"-XX:+AlwaysPreTouch", "-XX:+DisableExplicitGC", "-XX:+ParallelRefProcEnabled",
                                "-XX:+UseG1GC", "-XX:MaxGCPauseMillis=200"};
        return Response::json(
            200, {{"version",
                   {{"id", version->id},
                    {"support", {{"status", version->supported ? "SUPPORTED" : "UNSUPPORTED"}}},
                    {"java", {{"version", {{"minimum", javaMinimum(version->id)}}}, {"flags", {{"recommended", flags}}}}}}},
                  {"builds", builds}});
    });
    // baseUrl is copied when the route is added, so options.baseUrl must already hold the bound
    // address at that point.
    routes.get("/v3/projects/{project}/versions/{version}/builds", [findVersion, baseUrl = options.baseUrl](Request& request) {
        const PaperVersion* version = findVersion(request);
        if (!version) return notFound("Version not found.");
        OrderedJson builds = OrderedJson::array();
        for (const auto& build : version->builds) builds.push_back(buildJson(build, baseUrl));
        return orderedJson(builds);
    });
    routes.get("/objects/{sha256}/{name}", [catalogue](Request& request) {
        auto it = catalogue->jarsBySha256.find(request.params.at("sha256"));
        // The digest and the file name must both match. The right digest with another name gives
        // 404.
        if (it == catalogue->jarsBySha256.end() || it->second.fileName != request.params.at("name"))
            return notFound("Object not found.");
        // fileAnswer takes its bytes by value, so each download copies the jar and the shared
        // catalogue stays unchanged.
        return fileAnswer(it->second.bytes, "application/java-archive");
    });
}

}  // namespace fakevendor
