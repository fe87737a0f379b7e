/*
 * Installs and removes Paper plugins on a stopped local server and keeps its record and manifest
 * in step with the plugins folder. Each change first goes through stoppedServer, then does the
 * file work, then calls recordChange. recordChange edits a copy inside the store's update, writes
 * the manifest, commits the copy and emits the status. The catalogue and search calls pass
 * straight through.
 */
#include "gameservers/minecraft/minecraft_plugins.h"

#include "core/text.h"
#include "gameservers/minecraft/plugin_catalogue.h"
#include "gameservers/minecraft/plugin_file_name.h"
#include "gameservers/minecraft/server_manifest.h"
#include "gameservers/minecraft/timestamp.h"
#include "gameservers/shared/path_containment.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

MinecraftPlugins::MinecraftPlugins(MinecraftPluginsOptions options)
    : options_(std::move(options)), installer_(options_.modrinth, options_.now) {
    if (!options_.now) options_.now = currentMinecraftTimestamp;
    if (!options_.isRunning) {
        // The default ignores the id and answers for the whole store; it keeps the store pointer,
        // so the store must outlive this object.
        options_.isRunning = [store = options_.store](std::string_view) { return store->HasRunningServers(); };
    }
}

std::vector<PaperPluginOption> MinecraftPlugins::GetPluginCatalog() const { return paperPluginCatalogue(); }

Result<std::vector<PaperPluginOption>> MinecraftPlugins::SearchPlugins(std::string_view query,
                                                                      std::stop_token stop) const {
    return options_.modrinth->search(query, stop);
}

Result<MinecraftServer> MinecraftPlugins::stoppedServer(std::string_view serverId) const {
    auto server = options_.store->GetServer(serverId);
    if (!server) return makeError("server not found");
    if (options_.isRunning(serverId)) return makeError("stop the server before changing plugins");
    // A record without a local folder (a cloud-only server) must not lead to a plugins folder elsewhere.
    if (auto inside = ensurePathInside(options_.store->Root(), server->Directory); !inside) return inside.error();
    return *server;
}

Result<MinecraftServer> MinecraftPlugins::InstallPlugin(std::string_view serverId, std::string_view projectId,
                                                        std::stop_token stop) {
    const std::string project = text::trim(projectId);
    // A blank or whitespace-only id is refused before the store is looked at.
    if (project.empty()) return makeError("plugin is required");
    auto server = stoppedServer(serverId);
    if (!server) return server.error();

    // What is installed already is never fetched again, neither as the plugin nor as a dependency.
    std::set<std::string> visited;
    // Seeded from the recorded project ids, so a plugin whose record remains counts as installed
    // even if its jar was deleted by hand.
    for (const auto& plugin : server->InstalledPlugins) visited.insert(plugin.ProjectID);

    auto installed = installer_.install(
        fs::path(server->Directory) / "plugins", server->MinecraftVersion, project, visited,
        [&](const PluginInstallProgress& step) {
            // Each installer step becomes a separate event stamped with this server's id.
            MinecraftPluginProgress event;
            event.ServerID = server->ID;
            event.ProjectID = step.projectId;
            event.Name = step.name;
            event.Progress = step.figures.fraction;
            event.DownloadedBytes = step.figures.downloadedBytes;
            event.TotalBytes = step.figures.totalBytes;
            event.BytesPerSecond = step.figures.bytesPerSecond;
            event.ETASeconds = step.figures.secondsLeft;
            options_.store->emitEvent("minecraft-plugin:progress", encodeRecord(event));
        },
        stop);
    if (!installed) return installed.error();

    // The jars are already in the folder at this point; if recording fails, they stay there
    // without records.
    return recordChange(serverId, [&](MinecraftServer& record) {
        record.InstalledPlugins.insert(record.InstalledPlugins.end(), installed->begin(), installed->end());
    });
}

Result<MinecraftServer> MinecraftPlugins::RemovePlugin(std::string_view serverId, std::string_view fileName) {
    // Only a file directly inside the plugins folder: any folder part of the name is dropped.
    const std::string name = lastPathElement(text::trim(fileName));
    // The check runs on the trimmed last element, so "sub/x.jar" becomes "x.jar", and a bad name
    // is refused before the server is looked up.
    if (!hasJarExtension(name)) return makeError("invalid plugin file");
    auto server = stoppedServer(serverId);
    if (!server) return server.error();

    const fs::path plugins = fs::path(server->Directory) / "plugins";
    const fs::path file = plugins / name;
    if (auto inside = ensurePathInside(plugins, file); !inside) return inside.error();
    std::error_code ec;
    // remove() takes a link away, never what it points at; a file already gone leaves only its record to drop.
    fs::remove(file, ec);
    if (ec) return wrapError("remove plugin file", makeError(ec.message()));

    return recordChange(serverId, [&](MinecraftServer& record) {
        // Names match without regard to case, and every record with that file name is dropped, not
        // only the first.
        std::erase_if(record.InstalledPlugins,
                      [&](const InstalledPlugin& plugin) { return text::equalsIgnoreCase(plugin.FileName, name); });
    });
}

Result<MinecraftServer> MinecraftPlugins::recordChange(std::string_view serverId,
                                                       const std::function<void(MinecraftServer&)>& change) {
    // Carries a manifest error out of the callback, which can itself answer only true or false.
    std::optional<Error> failed;
    MinecraftServer updated;
    const bool known = options_.store->updateServer(serverId, [&](MinecraftServer& record) {
        MinecraftServer next = record;
        change(next);
        next.UpdatedAt = options_.now();
        // The manifest first: when it cannot be written, the record stays as it was.
        if (auto written = writeMinecraftServerManifest(next.Directory,
                                                        managedMinecraftServerManifest(next, next.UpdatedAt));
            !written) {
            failed = wrapError("write server manifest", written.error());
            return false;
        }
        record = next;
        updated = std::move(next);
        return true;
    });
    // A false answer from the store means a missing server; a manifest error is reported only when
    // the server was found.
    if (!known) return makeError("server not found");
    if (failed) return *failed;

    // The status is sent only after the record is saved, outside the update call.
    options_.store->emitStatus(statusEventOf(updated));
    return updated;
}

}  // namespace tarnwick
