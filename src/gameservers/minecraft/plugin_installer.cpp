/*
 * Installs a Modrinth project and, depth first, every dependency its chosen version requires, each
 * downloaded into the plugins folder and checked against a published digest. install recurses
 * through one shared visited set, so each project id is fetched at most once per set. It remaps
 * each child's progress into the share its parent gives to dependencies. Pure helpers choose the
 * file, the digest and the dependency list. installWithDependencies adapts a creation's
 * two-argument progress callback to install.
 */
#include "gameservers/minecraft/plugin_installer.h"

#include "core/file_io.h"
#include "core/text.h"
#include "gameservers/minecraft/plugin_file_name.h"
#include "gameservers/minecraft/timestamp.h"

#include <algorithm>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// The whole installation's fraction at its milestones: 0.03 once started, 0.08 when the version is
// known, 0.30 after dependencies and 0.98 after the download, with 1.0 sent as the final report.
constexpr double kLookingUp = 0.03;
constexpr double kVersionKnown = 0.08;
constexpr double kDependenciesDone = 0.30;
constexpr double kDownloaded = 0.98;
constexpr auto kFolderMode = fs::perms(0755);

// Does nothing without a callback; otherwise overwrites only the fraction, so byte figures pass
// through while the fraction becomes installation-wide.
void report(const PluginInstallProgressCallback& progress, const std::string& projectId, const std::string& name,
            double fraction, DownloadProgress figures = {}) {
    if (!progress) return;
    figures.fraction = fraction;
    progress(PluginInstallProgress{projectId, name, figures});
}

}  // namespace

// Spreads the dependencies evenly over 0.08..0.30: with count 2, index 1 and fraction 0.5, 0.08 +
// 0.22 × 1.5 / 2 = 0.245. With no dependencies the fraction stays at 0.08.
double dependencyShare(std::size_t index, std::size_t count, double fraction) {
    if (count == 0) return kVersionKnown;
    return kVersionKnown + (kDependenciesDone - kVersionKnown) * (static_cast<double>(index) + fraction) /
                               static_cast<double>(count);
}

// The download starts where the earlier stage ended: with dependencies, fraction 0.5 gives 0.30 +
// 0.68 × 0.5 = 0.64; without them, 0.08 + 0.90 × 0.5 = 0.53.
double downloadShare(bool hadDependencies, double fraction) {
    const double start = hadDependencies ? kDependenciesDone : kVersionKnown;
    return start + (kDownloaded - start) * fraction;
}

Result<PluginFileChoice> choosePluginFile(std::string_view projectId, const ModrinthVersion& version) {
    if (version.Files.empty()) return errorf("plugin {} has no downloadable file", projectId);
    auto primary = std::find_if(version.Files.begin(), version.Files.end(),
                                [](const ModrinthVersionFile& file) { return file.Primary; });
    // A version with no file marked primary falls back to its first file; the emptiness check
    // above keeps front() valid.
    const ModrinthVersionFile& file = primary != version.Files.end() ? *primary : version.Files.front();
    // Only the last element is kept, so a vendor name like "x/../y.jar" becomes "y.jar" inside the
    // plugins folder.
    std::string name = lastPathElement(file.FileName);
    // Paper loads jars only; anything else would sit in the folder doing nothing, or worse be unpacked by hand.
    if (!hasJarExtension(name)) return errorf("plugin {} returned a non-JAR file", projectId);
    return PluginFileChoice{file, std::move(name)};
}

Result<PluginDigest> choosePluginDigest(std::string_view projectId, const ModrinthVersionFile& file) {
    // Tried strongest first; a hash that is present but blank counts as missing, and the next
    // algorithm is tried.
    for (const char* algorithm : {"sha512", "sha256"}) {
        if (auto it = file.Hashes.find(algorithm); it != file.Hashes.end() && !text::trim(it->second).empty()) {
            return PluginDigest{algorithm, text::trim(it->second)};
        }
    }
    // The server runs what lands in its plugins folder: code nobody can check is not installed.
    return errorf("plugin {} has no published hash", projectId);
}

std::vector<std::string> requiredDependencies(const ModrinthVersion& version) {
    std::vector<std::string> ids;
    for (const auto& dependency : version.Dependencies) {
        // Optional or other dependency kinds, and entries without a project id, are not installed.
        if (dependency.DependencyType == "required" && !dependency.ProjectID.empty()) ids.push_back(dependency.ProjectID);
    }
    return ids;
}

ModrinthPluginInstaller::ModrinthPluginInstaller(std::shared_ptr<const ModrinthClient> modrinth,
                                                 std::function<std::string()> now)
    : modrinth_(std::move(modrinth)), now_(std::move(now)) {
    if (!now_) now_ = currentMinecraftTimestamp;
}

Result<std::vector<InstalledPlugin>> ModrinthPluginInstaller::install(const fs::path& pluginsFolder,
                                                                     std::string_view minecraftVersion,
                                                                     std::string_view projectId,
                                                                     std::set<std::string>& visited,
                                                                     const PluginInstallProgressCallback& progress,
                                                                     std::stop_token stop) const {
    const std::string project(projectId);
    // The id is marked before any request, so a dependency cycle ends here and a project that
    // later fails stays marked. A repeat gives no records and no progress.
    if (!visited.insert(project).second) return std::vector<InstalledPlugin>{};
    report(progress, project, "", kLookingUp);

    // A failure to find a compatible version is returned as is, before any dependency or file is
    // touched.
    auto version = modrinth_->compatibleVersion(project, minecraftVersion, stop);
    if (!version) return version.error();
    const std::string name = modrinth_->projectName(project, version->Name, stop);
    report(progress, project, name, kVersionKnown);

    std::vector<InstalledPlugin> installed;
    const auto dependencies = requiredDependencies(*version);
    for (std::size_t i = 0; i < dependencies.size(); ++i) {
        // Runs only during the recursive call below and maps the child's installation-wide
        // fraction into this dependency's slice; grandchildren are remapped once at each level.
        auto throughParent = [&](const PluginInstallProgress& child) {
            report(progress, child.projectId, child.name, dependencyShare(i, dependencies.size(), child.figures.fraction),
                   child.figures);
        };
        auto dependency = install(pluginsFolder, minecraftVersion, dependencies[i], visited, throughParent, stop);
        // The first failing dependency stops the installation; dependencies installed before it
        // stay on disk and are not returned.
        if (!dependency) return wrapError("install dependency for " + project, dependency.error());
        installed.insert(installed.end(), dependency->begin(), dependency->end());
    }

    auto choice = choosePluginFile(project, *version);
    if (!choice) return choice.error();
    auto digest = choosePluginDigest(project, choice->file);
    if (!digest) return digest.error();

    // The folder is made right before the download that needs it, after any refusal of the file or
    // digest.
    if (auto made = fileio::createDirectories(pluginsFolder, kFolderMode); !made) {
        return wrapError("create plugins directory", made.error());
    }
    DownloadRequest request;
    request.url = choice->file.URL;
    request.target = pluginsFolder / choice->fileName;
    request.expectedChecksum = digest->hex;
    request.algorithm = digest->algorithm;
    request.stop = stop;
    const bool hadDependencies = !dependencies.empty();
    // The download's own fraction is mapped into the rest of the installation through
    // downloadShare.
    request.progress = [&](const DownloadProgress& figures) {
        report(progress, project, name, downloadShare(hadDependencies, figures.fraction), figures);
    };
    if (auto downloaded = modrinth_->download(std::move(request)); !downloaded) {
        return wrapError("download plugin " + project, downloaded.error());
    }

    // Appended after the dependencies' records, so the list runs dependencies first; the stamp
    // comes from now_.
    installed.push_back(InstalledPlugin{project, version->ID, name, version->VersionNumber, choice->fileName, now_()});
    report(progress, project, name, 1.0);
    return installed;
}

Result<std::vector<InstalledPlugin>> ModrinthPluginInstaller::installWithDependencies(
    std::string_view projectId, std::string_view minecraftVersion, const fs::path& folder,
    std::set<std::string>& visited, const std::function<void(const std::string& name, const DownloadProgress&)>& progress,
    std::stop_token stop) {
    PluginInstallProgressCallback forward;
    // Without a callback, forward stays empty and report skips every step; otherwise only the name
    // and figures are passed on, dropping the project id.
    if (progress) forward = [&](const PluginInstallProgress& step) { progress(step.name, step.figures); };
    return install(folder, minecraftVersion, projectId, visited, forward, stop);
}

}  // namespace tarnwick
