/*
 * Finds or installs a Java runtime of a wanted major version for Minecraft servers. Candidates
 * come from JAVA_HOME, PATH and the install roots; each is run with -version, and the major is
 * parsed from its output. If none matches, the managed folder under the Minecraft root is
 * searched. Failing that, a Temurin image is fetched from the Adoptium API, checked against its
 * published checksum, unpacked in a temporary folder and moved into place. ensure drives all of
 * this and holds a mutex over the managed search and download.
 */
#include "gameservers/minecraft/java_runtime.h"

#include "core/log.h"
#include "core/text.h"
#include "gameservers/minecraft/server_folders.h"
#include "gameservers/shared/archive_extract.h"
#include "platform/child_process.h"

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kVersionProbeTimeout{5};
// Temurin's archives hold one top folder with bin/ below it; a little more depth tolerates other layouts.
constexpr int kManagedSearchDepth = 4;

// Loops so that quotes nested inside blanks, such as ` "'"x"'" `, are all peeled off; a quote on
// just one end is removed too.
std::string trimBlanksAndQuotes(std::string_view value) {
    std::string out = text::trim(value);
    while (!out.empty() && (out.front() == '"' || out.back() == '"')) {
        if (out.front() == '"') out.erase(out.begin());
        if (!out.empty() && out.back() == '"') out.pop_back();
        out = text::trim(out);
    }
    return out;
}

bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Removes a temporary folder whatever happens to the work in it.
class TemporaryFolder {
public:
    // mkdtemp fills in the XXXXXX in place, so pattern holds the created path once it succeeds.
    static Result<TemporaryFolder> makeIn(const fs::path& parent, const std::string& prefix) {
        std::string pattern = (parent / (prefix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return errorf("create temporary folder in {}: {}", parent.string(), std::strerror(errno));
        }
        return TemporaryFolder(pattern);
    }
    // The source's path is cleared, so only one destructor ever removes the folder.
    TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    ~TemporaryFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    explicit TemporaryFolder(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// Returns the first asset whose binary.package.checksum is exactly 64 hex digits after
// lower-casing; malformed assets are skipped rather than failing the lookup.
std::optional<std::string> publishedChecksum(const nlohmann::json& assets) {
    if (!assets.is_array()) return std::nullopt;
    for (const auto& asset : assets) {
        if (!asset.is_object()) continue;
        auto binary = asset.find("binary");
        if (binary == asset.end() || !binary->is_object()) continue;
        auto package = binary->find("package");
        if (package == binary->end() || !package->is_object()) continue;
        auto checksum = package->find("checksum");
        if (checksum == package->end() || !checksum->is_string()) continue;
        std::string hex = text::toLower(checksum->get<std::string>());
        if (hex.size() == 64 && hex.find_first_not_of("0123456789abcdef") == std::string::npos) return hex;
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> parseJavaMajor(std::string_view versionOutput) {
    // Example: `version "1.8.0_392"` gives 8 through the optional "1." prefix, and `version
    // "17.0.2"` gives 17. The lower-cased "openjdk 21" style is only tried when no quoted version
    // is found.
    static const RE2 quoted(R"re(version "(?:1\.)?([0-9]+))re");
    static const RE2 named(R"re((?:openjdk|java) ([0-9]+))re");
    const re2::StringPiece input(versionOutput.data(), versionOutput.size());
    int major = 0;
    if (RE2::PartialMatch(input, quoted, &major)) return major;
    const std::string lower = text::toLower(versionOutput);
    if (RE2::PartialMatch(lower, named, &major)) return major;
    return std::nullopt;
}

JavaDiscoveryPlaces systemJavaPlaces() { return JavaDiscoveryPlaces{processEnvironment(), {"/usr/lib/jvm"}}; }

std::vector<fs::path> discoverJavaExecutables(const JavaDiscoveryPlaces& places) {
    std::vector<fs::path> candidates;
    if (places.environment) {
        // Candidate order sets probe priority: JAVA_HOME first, then PATH entries in order, then
        // each install root's folders sorted by name.
        if (std::string home = trimBlanksAndQuotes(places.environment("JAVA_HOME")); !home.empty()) {
            candidates.push_back(fs::path(home) / "bin" / "java");
        }
        for (const auto& entry : text::split(places.environment("PATH"), ':')) {
            std::string folder = trimBlanksAndQuotes(entry);
            if (!folder.empty()) candidates.push_back(fs::path(folder) / "java");
        }
    }
    for (const auto& root : places.installRoots) {
        std::error_code ec;
        std::vector<fs::path> found;
        // An unreadable or missing root ends its own listing quietly, and the other roots are
        // still searched.
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            found.push_back(it->path() / "bin" / "java");
        }
        std::sort(found.begin(), found.end());
        candidates.insert(candidates.end(), found.begin(), found.end());
    }
    std::vector<fs::path> out;
    std::set<std::string> seen;
    for (auto& candidate : candidates) {
        std::error_code ec;
        // Paths are made absolute and normalized, so the same file reached through different
        // spellings is kept once, at its first position.
        fs::path absolute = fs::absolute(candidate, ec).lexically_normal();
        if (ec || !isExecutableFile(absolute)) continue;
        if (seen.insert(absolute.string()).second) out.push_back(std::move(absolute));
    }
    return out;
}

JavaVersionProbe runJavaVersionProbe() {
    return [](const fs::path& java) -> Result<int> {
        ChildProcessOptions options;
        options.program = java;
        options.arguments = {"-version"};
        auto run = runAndCapture(options, kVersionProbeTimeout, 64 * 1024);
        if (!run) return run.error();
        // A failed exit is still accepted when there is output to parse.
        if (!run->exit.success() && run->output.empty()) return makeError("unable to determine Java version");
        auto major = parseJavaMajor(run->output);
        if (!major) return makeError("unable to determine Java version");
        return *major;
    };
}

std::string adoptiumArchitecture() {
    utsname name{};
    // If uname fails the result is "x64"; a machine name not listed here is passed to Adoptium
    // unchanged.
    if (::uname(&name) != 0) return "x64";
    std::string_view machine = name.machine;
    if (machine == "aarch64" || machine == "arm64") return "aarch64";
    if (machine == "x86_64" || machine == "amd64") return "x64";
    return std::string(machine);
}

JavaRuntimes::JavaRuntimes(JavaRuntimeOptions options) : options_(std::move(options)) {
    if (!options_.probe) options_.probe = runJavaVersionProbe();
    if (options_.architecture.empty()) options_.architecture = adoptiumArchitecture();
    // Trailing slashes are dropped, so appending "/v3" gives a single slash.
    while (!options_.adoptiumBaseUrl.empty() && options_.adoptiumBaseUrl.back() == '/') {
        options_.adoptiumBaseUrl.pop_back();
    }
}

fs::path JavaRuntimes::managedFolder(int major) const {
    return javaRuntimeFolder(options_.minecraftRoot(), major, options_.architecture);
}

// Returns the first candidate, in discovery order, whose probe reports exactly this major. Probe
// errors just skip that candidate.
std::optional<JavaInstallation> JavaRuntimes::findInstalled(int major) const {
    for (const auto& candidate : discoverJavaExecutables(options_.places)) {
        auto found = options_.probe(candidate);
        if (found && *found == major) return JavaInstallation{candidate, major};
    }
    return std::nullopt;
}

std::optional<JavaInstallation> JavaRuntimes::findManaged(const fs::path& folder, int major) const {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    std::vector<fs::path> candidates;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Entries four levels below the folder are neither checked nor entered, so a java binary
        // must sit at depth 3 or less, as in top/bin/java.
        if (it.depth() >= kManagedSearchDepth) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::path& path = it->path();
        if (path.filename() == "java" && path.parent_path().filename() == "bin" && !it->is_symlink(ec) &&
            isExecutableFile(path)) {
            candidates.push_back(path);
        }
    }
    // Sorting makes the choice among several runtimes the same from run to run.
    std::sort(candidates.begin(), candidates.end());
    for (const auto& candidate : candidates) {
        auto found = options_.probe(candidate);
        if (found && *found == major) return JavaInstallation{candidate, major};
    }
    return std::nullopt;
}

Result<JavaInstallation> JavaRuntimes::ensure(int major, const DownloadProgressCallback& progress,
                                              std::stop_token stop) {
    // Found runtimes are probed before the lock is taken, so ensure does not wait on a running
    // download when a system Java already matches.
    if (auto installed = findInstalled(major)) return *installed;
    std::lock_guard lock(downloadMu_);
    const fs::path folder = managedFolder(major);
    if (auto managed = findManaged(folder, major)) return *managed;
    // Another creation may have installed one while this one waited for the lock.
    if (auto installed = findInstalled(major)) return *installed;

    // A zero progress report tells the caller the download has begun.
    if (progress) progress(DownloadProgress{});
    if (auto downloaded = download(major, folder, progress, stop); !downloaded) {
        return errorf("JAVA_DOWNLOAD_FAILED: Java {}: {}", major, downloaded.errorText());
    }
    // The folder is searched again after installing, so the returned path is the real binary
    // inside the unpacked layout.
    auto managed = findManaged(folder, major);
    if (!managed) return errorf("JAVA_DOWNLOAD_FAILED: downloaded Java {} runtime is invalid", major);
    if (progress) {
        DownloadProgress done;
        done.fraction = 1;
        progress(done);
    }
    return *managed;
}

Status JavaRuntimes::downloadImage(int major, std::string_view imageType, const fs::path& archive,
                                   const DownloadProgressCallback& progress, std::stop_token stop) {
    const std::string v3 = options_.adoptiumBaseUrl + "/v3";
    const std::string& arch = options_.architecture;
    // The archive is run once unpacked: its digest comes from Adoptium's own listing of the same release.
    auto assets = getJSON(*options_.http,
                          fmt::format("{}/assets/latest/{}/hotspot?architecture={}&image_type={}&os=linux&vendor=eclipse",
                                      v3, major, text::percentEncode(arch), imageType),
                          options_.headers, stop);
    if (!assets) return assets.error();
    auto checksum = publishedChecksum(*assets);
    if (!checksum) return errorf("no published {} checksum for Java {}", imageType, major);

    DownloadRequest request;
    request.url = fmt::format("{}/binary/latest/{}/ga/linux/{}/{}/hotspot/normal/eclipse?project=jdk", v3, major,
                              text::percentEncode(arch), imageType);
    request.target = archive;
    request.expectedChecksum = *checksum;
    request.headers = options_.headers;
    request.followRedirects = true;
    request.stop = stop;
    if (progress) {
        // The download fills 0 to 0.82 of the overall progress; unpacking reports 0.84 and 0.96,
        // and ensure reports 1 at the end.
        request.progress = [&progress](const DownloadProgress& figures) {
            DownloadProgress scaled = figures;
            scaled.fraction = 0.82 * figures.fraction;
            progress(scaled);
        };
    }
    return downloadFile(*options_.http, request);
}

Status JavaRuntimes::download(int major, const fs::path& folder, const DownloadProgressCallback& progress,
                              std::stop_token stop) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return wrapError("create runtimes folder", makeError(ec.message()));
    // The temporary folder sits beside the target, so the final rename moves within one parent
    // folder. Because TemporaryFolder removes it on every return, the archive and any failed
    // unpack are cleaned up.
    auto temp = TemporaryFolder::makeIn(folder.parent_path(), ".temurin-" + std::to_string(major) + "-");
    if (!temp) return temp.error();
    const fs::path archive = temp->path() / "runtime.tar.gz";

    // The JRE is tried first; if that fails the JDK is tried, after removing whatever partial
    // archive the first attempt left.
    Status fetched = downloadImage(major, "jre", archive, progress, stop);
    if (!fetched) {
        logf("[MINECRAFT] Java {} JRE unavailable, trying the JDK: {}", major, fetched.errorText());
        fs::remove(archive, ec);
        fetched = downloadImage(major, "jdk", archive, progress, stop);
    }
    if (!fetched) return fetched;

    auto report = [&progress](double fraction) {
        if (!progress) return;
        DownloadProgress figures;
        figures.fraction = fraction;
        progress(figures);
    };
    report(0.84);
    const fs::path extracted = temp->path() / "extracted";
    auto unpacked = extractArchive(archive, extracted, "Java archive", stop);
    if (!unpacked) return unpacked.error();
    if (unpacked->skippedLinks > 0) logf("[MINECRAFT] Java {} archive: {} links skipped", major, unpacked->skippedLinks);
    report(0.96);

    // The unpacked runtime is checked before the old folder is removed, so a bad archive leaves an
    // installed runtime in place.
    if (!findManaged(extracted, major)) return errorf("archive does not contain Java {}", major);
    fs::remove_all(folder, ec);
    if (ec) return wrapError("replace Java runtime folder", makeError(ec.message()));
    // The rename moves the unpacked tree out of the temporary folder, so the temporary folder's
    // cleanup then removes only the archive.
    fs::rename(extracted, folder, ec);
    if (ec) return wrapError("install Java runtime", makeError(ec.message()));
    return {};
}

}  // namespace tarnwick
