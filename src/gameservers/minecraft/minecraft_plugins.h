#pragma once
// The plugins of the local Minecraft servers: the catalogue and the search the interface offers, and the
// installation and removal that change a stopped server's plugins folder and its records. Installation runs on
// the caller's thread outside the store's lock and takes it only to record the result; whether the server runs is
// checked at the start only.

#include "core/result.h"
#include "gameservers/minecraft/minecraft_server_manager.h"
#include "gameservers/minecraft/modrinth_client.h"
#include "gameservers/minecraft/plugin_installer.h"
#include "gameservers/minecraft/plugin_records.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct MinecraftPluginsOptions {
    MinecraftServerManager* store = nullptr;
    std::shared_ptr<const ModrinthClient> modrinth;
    // Whether a server has a live process. When empty, any running server counts, which refuses more than needed
    // but never changes the plugins under a running server.
    std::function<bool(std::string_view id)> isRunning;
    // Stamps records and the manifest; the clock's timestamp when empty.
    std::function<std::string()> now;
};

class MinecraftPlugins {
public:
    explicit MinecraftPlugins(MinecraftPluginsOptions options);

    std::vector<PaperPluginOption> GetPluginCatalog() const;
    Result<std::vector<PaperPluginOption>> SearchPlugins(std::string_view query, std::stop_token stop = {}) const;

    // Installs a project and its missing dependencies into the server's plugins folder, reporting
    // "minecraft-plugin:progress"; gives the updated record.
    Result<MinecraftServer> InstallPlugin(std::string_view serverId, std::string_view projectId,
                                          std::stop_token stop = {});
    // Deletes a jar from the plugins folder (a file already gone is fine) and drops its records.
    Result<MinecraftServer> RemovePlugin(std::string_view serverId, std::string_view fileName);

private:
    // The stopped server's record, with its folder inside the store's root.
    Result<MinecraftServer> stoppedServer(std::string_view serverId) const;
    // Applies `change` to the record, stamps it, rewrites its manifest and saves the index, then sends the status.
    Result<MinecraftServer> recordChange(std::string_view serverId,
                                         const std::function<void(MinecraftServer&)>& change);

    MinecraftPluginsOptions options_;
    ModrinthPluginInstaller installer_;
};

}  // namespace tarnwick
