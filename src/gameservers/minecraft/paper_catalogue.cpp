/*
 * Reads PaperMC's v3 build service: the Minecraft versions Paper offers, the builds for one
 * version, and the server jar's download. JSON answers go through small readers that drop entries
 * of the wrong shape; a build counts only when it has a download with a URL. download() asks for
 * the latest build again, refuses builds without a SHA-256 and hands the digest to downloadFile.
 * It then returns the build number as text.
 */
#include "gameservers/minecraft/paper_catalogue.h"

#include "core/text.h"
#include "gameservers/minecraft/java_requirement.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <set>

namespace tarnwick {

namespace {

// The whole part must parse. "20" gives 20, while "2a", "" or an out-of-range number give 0. A
// leading minus parses, so "-1" gives -1.
int versionNumber(std::string_view part) {
    int value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    return ec == std::errc() && end == part.data() + part.size() ? value : 0;
}

std::string textField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The checksum is lower-cased to match the lower-case form PaperBuildDownload keeps. With no
// checksums the SHA-256 stays empty, and download() later refuses it.
PaperBuildDownload readDownload(const nlohmann::json& download) {
    PaperBuildDownload out;
    if (!download.is_object()) return out;
    out.Name = textField(download, "name");
    out.URL = textField(download, "url");
    if (auto size = download.find("size"); size != download.end() && size->is_number_integer()) {
        out.Size = size->get<std::int64_t>();
    }
    if (auto checksums = download.find("checksums"); checksums != download.end() && checksums->is_object()) {
        out.SHA256 = text::toLower(textField(*checksums, "sha256"));
    }
    return out;
}

// The download a build offers for the server: "server:default" when present (even when it has no URL, which
// makes the build unusable), else the first with a URL.
std::optional<PaperBuildDownload> usableDownload(const nlohmann::json& build) {
    auto downloads = build.find("downloads");
    if (downloads == build.end() || !downloads->is_object()) return std::nullopt;
    if (auto preferred = downloads->find("server:default"); preferred != downloads->end()) {
        auto download = readDownload(*preferred);
        if (download.URL.empty()) return std::nullopt;
        return download;
    }
    // nlohmann's default object keeps its keys sorted, so "first" here means alphabetically first,
    // not the API's order.
    for (const auto& [name, value] : downloads->items()) {
        auto download = readDownload(value);
        if (!download.URL.empty()) return download;
    }
    return std::nullopt;
}

// A build without a usable download is dropped whole. A non-integer id leaves ID at 0.
std::optional<PaperBuild> readBuild(const nlohmann::json& build) {
    if (!build.is_object()) return std::nullopt;
    auto download = usableDownload(build);
    if (!download) return std::nullopt;
    PaperBuild out;
    if (auto id = build.find("id"); id != build.end() && id->is_number_integer()) out.ID = id->get<std::int64_t>();
    out.Channel = textField(build, "channel");
    out.Time = textField(build, "time");
    out.Download = std::move(*download);
    return out;
}

}  // namespace

// Numeric, not textual: "1.21" vs "1.9" gives 1 (21 > 9), "1.20" vs "1.20.1" gives -1 (0 < 1), and
// "1.20.0" equals "1.20".
int compareMinecraftVersions(std::string_view a, std::string_view b) {
    const auto left = text::split(a, '.');
    const auto right = text::split(b, '.');
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const int l = i < left.size() ? versionNumber(left[i]) : 0;
        const int r = i < right.size() ? versionNumber(right[i]) : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

Result<std::vector<PaperVersion>> paperVersionsFromProject(const nlohmann::json& project) {
    if (!project.is_object()) return makeError("decode response: expected a JSON object");
    auto groups = project.find("versions");
    if (groups == project.end() || !groups->is_object()) return makeError("decode response: no versions");
    std::vector<PaperVersion> versions;
    std::set<std::string, std::less<>> seen;
    // Groups are walked in sorted key order, and entries that are not strings or arrays are
    // skipped.
    for (const auto& [group, list] : groups->items()) {
        if (!list.is_array()) continue;
        for (const auto& item : list) {
            if (!item.is_string()) continue;
            std::string version = item.get<std::string>();
            // Empty strings and names with a '-' such as "1.21-pre1" are left out.
            if (version.empty() || version.find('-') != std::string::npos) continue;
            // The set keeps the first occurrence, so a version listed in two groups appears once.
            if (!seen.insert(version).second) continue;
            versions.push_back(PaperVersion{version, requiredJavaMajor(version), true});
        }
    }
    // Newest first. The stable sort keeps encounter order for versions that compare equal, such as
    // "1.20" and "1.20.0".
    std::stable_sort(versions.begin(), versions.end(), [](const PaperVersion& a, const PaperVersion& b) {
        return compareMinecraftVersions(a.Version, b.Version) > 0;
    });
    return versions;
}

// Two passes over the array as the API orders it: first a STABLE build of any case with a usable
// download, then any usable build. A non-array, or no usable build, gives an error naming the
// version.
Result<PaperBuild> chooseLatestPaperBuild(const nlohmann::json& builds, std::string_view minecraftVersion) {
    if (builds.is_array()) {
        for (const auto& build : builds) {
            if (!text::equalsIgnoreCase(textField(build, "channel"), "STABLE")) continue;
            if (auto usable = readBuild(build)) return *usable;
        }
        for (const auto& build : builds) {
            if (auto usable = readBuild(build)) return *usable;
        }
    }
    return errorf("Paper build not found for Minecraft {}", minecraftVersion);
}

// Trailing slashes are stripped so v3Root joins with exactly one '/'.
PaperCatalogue::PaperCatalogue(std::shared_ptr<HttpClient> http, std::string baseUrl, HttpHeaders headers)
    : http_(std::move(http)), baseUrl_(std::move(baseUrl)), headers_(std::move(headers)) {
    while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
}

std::string PaperCatalogue::v3Root() const { return baseUrl_ + "/v3"; }

Result<std::vector<PaperVersion>> PaperCatalogue::versions(std::stop_token stop) const {
    auto project = getJSON(*http_, v3Root() + "/projects/paper", headers_, stop);
    if (!project) return project.error();
    return paperVersionsFromProject(*project);
}

Result<PaperBuild> PaperCatalogue::latestBuild(std::string_view minecraftVersion, std::stop_token stop) const {
    // The version is percent-encoded because it becomes a path segment.
    const std::string url = v3Root() + "/projects/paper/versions/" + text::percentEncode(minecraftVersion) + "/builds";
    auto builds = getJSON(*http_, url, headers_, stop);
    if (!builds) return builds.error();
    return chooseLatestPaperBuild(*builds, minecraftVersion);
}

Result<std::string> PaperCatalogue::download(std::string_view minecraftVersion, const std::filesystem::path& target,
                                             DownloadProgressCallback progress, std::stop_token stop) const {
    // Every call asks the service again, so two calls may fetch different builds.
    auto build = latestBuild(minecraftVersion, stop);
    if (!build) return build.error();
    // The jar is run: without a published digest there is nothing to hold it against.
    if (build->Download.SHA256.empty()) return makeError("Paper build has no published SHA-256");
    DownloadRequest request;
    request.url = build->Download.URL;
    request.target = target;
    request.expectedChecksum = build->Download.SHA256;
    request.headers = headers_;
    request.stop = stop;
    request.progress = std::move(progress);
    // downloadFile is given the published digest as expectedChecksum. Its failure is returned as
    // it stands, and the build number is then not reported.
    if (auto downloaded = downloadFile(*http_, request); !downloaded) return downloaded.error();
    // The int64 id in decimal: build 123 gives "123".
    return std::to_string(build->ID);
}

}  // namespace tarnwick
