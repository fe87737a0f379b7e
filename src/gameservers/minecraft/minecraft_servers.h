#pragma once
// The local Minecraft servers as one service: the store, the Java runtimes, Paper's catalogue, the processes and
// creation, built over the same folder and clients. App owns one and forwards the interface's operations to it.

#include "core/environment.h"
#include "core/http_client.h"
#include "gameservers/minecraft/java_runtime.h"
#include "gameservers/minecraft/minecraft_plugins.h"
#include "gameservers/minecraft/minecraft_server_manager.h"
#include "gameservers/minecraft/minecraft_settings.h"
#include "gameservers/minecraft/modrinth_client.h"
#include "gameservers/minecraft/paper_catalogue.h"
#include "gameservers/minecraft/server_creation.h"
#include "gameservers/minecraft/server_process.h"
#include "platform/machine_resources.h"
#include "platform/process_source.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick {

// "Tarnwick/<version> (<support e-mail>)": the vendors ask every client to name itself and a contact.
std::string minecraftVendorUserAgent();

// How long a whole vendor request may take: large downloads on slow lines.
inline constexpr std::chrono::minutes kVendorRequestTimeout{15};

struct MinecraftServersOptions {
    std::filesystem::path root;         // the servers folder in use (blank: the default)
    std::filesystem::path defaultRoot;  // <data folder>/servers
    std::shared_ptr<HttpClient> vendorHttp;
    MinecraftVendorUrls vendors;
    std::shared_ptr<MachineResources> machine;
    std::shared_ptr<ProcessSource> processes;
    JavaDiscoveryPlaces javaPlaces;
    MinecraftProcessTiming timing;
    std::chrono::milliseconds readyTimeout{600'000};
    // Shows a folder in the desktop's file browser; the platform's opener when empty.
    std::function<Status(const std::filesystem::path&)> openFolder;
};

class MinecraftServers {
public:
    explicit MinecraftServers(MinecraftServersOptions options);
    ~MinecraftServers();

    MinecraftServerManager& store() { return *store_; }
    MinecraftServerProcesses& processes() { return *processes_; }
    MinecraftServerCreation& creation() { return *creation_; }
    const PaperCatalogue& paper() const { return *paper_; }
    JavaRuntimes& java() { return *java_; }
    MinecraftPlugins& plugins() { return *plugins_; }

    // Adopts servers still running from an earlier client run (after the start and after the folder changed).
    void recover();

private:
    MinecraftServersOptions options_;
    std::unique_ptr<MinecraftServerManager> store_;
    std::unique_ptr<JavaRuntimes> java_;
    std::shared_ptr<PaperCatalogue> paper_;
    std::shared_ptr<ModrinthClient> modrinth_;
    std::unique_ptr<MinecraftServerProcesses> processes_;
    std::unique_ptr<MinecraftPlugins> plugins_;
    std::unique_ptr<MinecraftServerCreation> creation_;
};

}  // namespace tarnwick
