#pragma once
// Turns a request for a Paper server (a Minecraft release, memory, a port, a new or imported world, plugins) into a
// server folder registered in the store, started once and proven to come up. The work happens in
// <root>/<id>.creating and is renamed into place only when complete; any failure removes both folders, and a
// failure after the record was added removes the record too. Every step is reported as
// "minecraft-server:progress".

#include "core/result.h"
#include "gameservers/minecraft/minecraft_lifecycle_records.h"
#include "gameservers/minecraft/minecraft_server_manager.h"
#include "gameservers/minecraft/paper_catalogue.h"
#include "gameservers/minecraft/server_process.h"
#include "gameservers/shared/download.h"
#include "platform/process_source.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Installs Modrinth projects into a server's plugins folder.
class MinecraftPluginSource {
public:
    virtual ~MinecraftPluginSource() = default;
    // Installs `projectId` and its required dependencies into `folder`. `visited` is shared by all plugins of one
    // creation, so that a dependency is installed once. Progress names the plugin being fetched.
    virtual Result<std::vector<InstalledPlugin>> installWithDependencies(
        std::string_view projectId, std::string_view minecraftVersion, const std::filesystem::path& folder,
        std::set<std::string>& visited,
        const std::function<void(const std::string& name, const DownloadProgress&)>& progress,
        std::stop_token stop) = 0;
};

struct MinecraftCreationOptions {
    MinecraftServerManager* store = nullptr;
    MinecraftServerProcesses* processes = nullptr;
    std::shared_ptr<const PaperCatalogue> paper;
    std::shared_ptr<MinecraftPluginSource> plugins;  // none: a request naming plugins fails
    std::shared_ptr<ProcessSource> processTable;     // is the game itself running (import)
    std::chrono::milliseconds readyTimeout{600'000};
};

class MinecraftServerCreation {
public:
    explicit MinecraftServerCreation(MinecraftCreationOptions options);

    // `beforeStart` gets a copy of the saved record after the folder and the index are complete, before the
    // first start.
    Result<MinecraftServer> create(const CreatePaperServerRequest& request,
                                   const std::function<void(const MinecraftServer&)>& beforeStart = {},
                                   std::stop_token stop = {});

private:
    Result<MinecraftServer> createIn(const CreatePaperServerRequest& request, const std::string& id,
                                     const std::filesystem::path& work, const std::filesystem::path& final,
                                     const std::function<void(const MinecraftServer&)>& beforeStart,
                                     std::stop_token stop);
    Status importWorld(const CreatePaperServerRequest& request, const std::string& id,
                       const std::filesystem::path& work, std::string& worldSource);
    Error rollback(const std::string& id, const std::string& cause, std::string reason);
    void progress(const std::string& id, const std::string& stage, const std::string& message, double fraction,
                  const std::string& item = {}, const DownloadProgress* figures = nullptr) const;

    MinecraftCreationOptions options_;
};

// eula.txt, server.properties for a new server and its plugins folder. The server listens on the loopback address
// only: players reach it through the tunnel.
Status writePaperConfiguration(const std::filesystem::path& folder, std::string_view levelName,
                               std::string_view serverName, int port);

}  // namespace tarnwick
