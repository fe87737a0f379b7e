#pragma once
// Installs a Modrinth project into a server's plugins folder together with its required dependencies, each in the
// newest version built for the server's game version and Paper. Every file is checked against the digest the
// version publishes; a file without one is refused, since the server would run it unchecked. A failure keeps
// the files of dependencies already downloaded, but nothing is recorded by the caller.

#include "core/result.h"
#include "gameservers/minecraft/minecraft_server_records.h"
#include "gameservers/minecraft/modrinth_client.h"
#include "gameservers/minecraft/server_creation.h"
#include "gameservers/shared/download.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One report of an installation: the project being fetched (the plugin or one of its dependencies), its name
// once known, and the byte figures with the fraction of the whole installation.
struct PluginInstallProgress {
    std::string projectId;
    std::string name;  // empty until the project's version was read
    DownloadProgress figures;
};
using PluginInstallProgressCallback = std::function<void(const PluginInstallProgress&)>;

// --- the rules, pure ----------------------------------------------------------------------------------------

// The fraction a dependency's own `fraction` stands for in its parent: the `index`-th of `count` dependencies
// share 0.08 to 0.30.
double dependencyShare(std::size_t index, std::size_t count, double fraction);
// The fraction a download's own `fraction` stands for: it fills the rest up to 0.98, after the dependencies'
// share when there were any.
double downloadShare(bool hadDependencies, double fraction);

// The file of a version to install and its name in the plugins folder: the primary file, else the first; the
// name is the last element of its file name and must end in ".jar" (any case).
struct PluginFileChoice {
    ModrinthVersionFile file;
    std::string fileName;
};
Result<PluginFileChoice> choosePluginFile(std::string_view projectId, const ModrinthVersion& version);

// The digest to check a file against: "sha512" when published, else "sha256"; neither is refused.
struct PluginDigest {
    std::string algorithm;
    std::string hex;
};
Result<PluginDigest> choosePluginDigest(std::string_view projectId, const ModrinthVersionFile& file);

// The project ids of the dependencies a version requires, in the order listed.
std::vector<std::string> requiredDependencies(const ModrinthVersion& version);

// --- the installation ---------------------------------------------------------------------------------------

class ModrinthPluginInstaller final : public MinecraftPluginSource {
public:
    // `now` stamps the installed records; the clock's timestamp when empty.
    explicit ModrinthPluginInstaller(std::shared_ptr<const ModrinthClient> modrinth,
                                     std::function<std::string()> now = {});

    // Installs `projectId` and what it requires into `pluginsFolder` (created when missing). A project already in
    // `visited` is skipped without a request; every project fetched is added, so plugins sharing a dependency
    // install it once. Gives the new records, dependencies first.
    Result<std::vector<InstalledPlugin>> install(const std::filesystem::path& pluginsFolder,
                                                 std::string_view minecraftVersion, std::string_view projectId,
                                                 std::set<std::string>& visited,
                                                 const PluginInstallProgressCallback& progress,
                                                 std::stop_token stop = {}) const;

    // A creation's plugins: `folder` is the plugins folder of the server being made.
    Result<std::vector<InstalledPlugin>> installWithDependencies(
        std::string_view projectId, std::string_view minecraftVersion, const std::filesystem::path& folder,
        std::set<std::string>& visited,
        const std::function<void(const std::string& name, const DownloadProgress&)>& progress,
        std::stop_token stop) override;

private:
    std::shared_ptr<const ModrinthClient> modrinth_;
    std::function<std::string()> now_;
};

}  // namespace tarnwick
