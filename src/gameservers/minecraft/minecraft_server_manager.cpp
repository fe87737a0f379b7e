/*
 * Keeps the local Minecraft server records in a map keyed by id, guarded by one shared mutex. The
 * map is filled from servers.json when the manager is built and again on a root change, and the
 * whole map is written back after each change. Reads take the lock shared and hand out copies.
 * Changes take it exclusively and look the record up again, because the slow steps
 * (server.properties, port probes, memory queries) run unlocked on a copy. Events go out after the
 * lock is released, through a sink pointer copied under the lock. The set of registered processes
 * blocks setting changes, deletion and root changes.
 */
#include "gameservers/minecraft/minecraft_server_manager.h"

#include "core/file_io.h"
#include "core/log.h"
#include "core/text.h"
#include "gameservers/minecraft/memory_info.h"
#include "gameservers/minecraft/server_index.h"
#include "gameservers/minecraft/server_manifest.h"
#include "gameservers/minecraft/server_properties.h"
#include "gameservers/minecraft/timestamp.h"
#include "gameservers/shared/path_containment.h"
#include "platform/open_directory.h"
#include "platform/tcp_port_check.h"

#include <ctime>
#include <mutex>
#include <system_error>
#include <utility>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// The inclusive range UpdateSettings accepts; the upper end also lets the port be cast to
// std::uint16_t for the loopback probe without loss.
constexpr int kLowestServerPort = 1024;
constexpr int kHighestServerPort = 65535;

// A blank or whitespace-only folder (e.g. "  ") picks defaultRoot; any other folder is returned as
// given, untrimmed.
fs::path rootOrDefault(const fs::path& folder, const fs::path& defaultRoot) {
    return text::trim(folder.string()).empty() ? defaultRoot : folder;
}

}  // namespace

MinecraftServerManager::MinecraftServerManager(MinecraftServerManagerOptions options) : options_(std::move(options)) {
    // Taken exclusively even here, since loadLocked and the index helpers expect mu_ held.
    std::unique_lock lock(mu_);
    root_ = rootOrDefault(options_.root, options_.defaultRoot);
    // A failed load is only logged. The manager starts with no servers, and unreadableIndex_ is
    // set so the first save keeps the old file.
    if (auto loaded = loadLocked(); !loaded) {
        logf("[MINECRAFT] Failed to load managed servers: {}", loaded.errorText());
    }
}

// Every record and manifest timestamp comes from here, so an injected clock controls them all.
std::string MinecraftServerManager::now() const {
    if (options_.now) return options_.now();
    return currentMinecraftTimestamp();
}

// --- the index ------------------------------------------------------------------------------------------------

Status MinecraftServerManager::loadLocked() {
    // An error marks the index unreadable; a read that yields no list leaves the map untouched and
    // is not an error.
    auto read = readServerIndex(indexPath());
    if (!read) {
        // Kept for the user to recover; the next save moves it aside instead of replacing it with a shorter list.
        unreadableIndex_ = true;
        return read.error();
    }
    if (!*read) return {};
    for (auto& server : **read) {
        resetLoadedServerState(server);
        // Cloud-linked records skip the folder work and keep their PID fields; only local records
        // are migrated, get a manifest and have their process cleared.
        if (!server.cloudLinked()) {
            std::error_code ec;
            // A folder the user deleted stays deleted: nothing below writes into a folder that is not there.
            if (fs::is_directory(server.Directory, ec)) {
                // Migration and manifest errors are logged per server, and loading goes on with
                // the next record.
                if (auto migrated = migrateMinecraftServerPropertiesEncoding(server.Directory); !migrated) {
                    logf("[MINECRAFT] Failed to migrate server.properties encoding for {}: {}", server.ID,
                         migrated.errorText());
                }
                if (auto written = writeMinecraftServerManifest(server.Directory,
                                                                managedMinecraftServerManifest(server, now()));
                    !written) {
                    logf("[MINECRAFT] Failed to write server manifest for {}: {}", server.ID, written.errorText());
                }
            } else {
                logf("[MINECRAFT] Server folder of {} is missing: {}", server.ID, server.Directory);
            }
            // Not running until the process lifecycle adopts the process of the earlier run.
            if (server.PID > 0) lastRun_[server.ID] = LastRunProcess{server.PID, server.ProcessStartedAt};
            // Cleared so a loaded local record shows no process until the earlier one is adopted
            // through takeLastRunProcesses.
            server.PID = 0;
            server.ProcessStartedAt = 0;
        }
        // The key is copied before the record is moved, so it cannot be read from an already
        // moved-from ID. insert_or_assign lets a later duplicate id in the index replace the
        // earlier one.
        std::string id = server.ID;
        servers_.insert_or_assign(std::move(id), std::move(server));
    }
    return {};
}

Status MinecraftServerManager::saveLocked() {
    // When the index was unreadable, the old file is moved aside first; a failure there aborts the
    // save so nothing overwrites it.
    auto kept = fileio::moveAsideBeforeWrite(unreadableIndex_, indexPath());
    if (!kept) return wrapError("keep the unreadable servers.json", kept.error());
    if (*kept) logf("[MINECRAFT] Unreadable servers.json kept as {}", (*kept)->string());
    // The full list is rewritten on every save, in map (id) order; GetServers sorts by creation
    // only for callers.
    std::vector<MinecraftServer> all;
    all.reserve(servers_.size());
    for (const auto& [id, server] : servers_) all.push_back(server);
    return writeServerIndex(indexPath(), std::move(all));
}

// --- root -----------------------------------------------------------------------------------------------------

void MinecraftServerManager::SetContext(std::shared_ptr<EventSink> events) {
    // Replaced exclusively; emitters copy the pointer under the shared lock, so a swap never
    // leaves a send without its sink.
    std::unique_lock lock(mu_);
    events_ = std::move(events);
}

fs::path MinecraftServerManager::Root() const {
    std::shared_lock lock(mu_);
    return root_;
}

bool MinecraftServerManager::HasRunningServers() const {
    std::shared_lock lock(mu_);
    return !processes_.empty();
}

Status MinecraftServerManager::ChangeRoot(const fs::path& folder) {
    std::unique_lock lock(mu_);
    // Any registered process blocks the change, because the records and their folders would go out
    // of reach while a server runs.
    if (!processes_.empty()) return makeError("stop Minecraft servers before changing the server folder");
    root_ = rootOrDefault(folder, options_.defaultRoot);
    // All in-memory state of the old root is dropped before loading; the old root's files are left
    // as they are. root_ already points at the new folder if the load then fails.
    servers_.clear();
    lastRun_.clear();
    unreadableIndex_ = false;
    return loadLocked();
}

std::map<std::string, MinecraftServerManager::LastRunProcess, std::less<>>
MinecraftServerManager::takeLastRunProcesses() {
    std::unique_lock lock(mu_);
    // Hands the map out and leaves it empty, so a second call returns nothing.
    return std::exchange(lastRun_, {});
}

void MinecraftServerManager::registerProcess(std::string_view id) {
    std::unique_lock lock(mu_);
    // A set: registering the same id twice keeps one entry, and one release clears it.
    processes_.emplace(id);
}

void MinecraftServerManager::releaseProcess(std::string_view id) {
    std::unique_lock lock(mu_);
    if (auto it = processes_.find(id); it != processes_.end()) processes_.erase(it);
}

// --- records --------------------------------------------------------------------------------------------------

std::vector<MinecraftServer> MinecraftServerManager::GetServers() const {
    // Copied under the shared lock and sorted after it is released.
    std::vector<MinecraftServer> all;
    {
        std::shared_lock lock(mu_);
        all.reserve(servers_.size());
        for (const auto& [id, server] : servers_) all.push_back(server);
    }
    sortServersByCreation(all);
    return all;
}

std::optional<MinecraftServer> MinecraftServerManager::GetServer(std::string_view id) const {
    std::shared_lock lock(mu_);
    auto it = servers_.find(id);
    if (it == servers_.end()) return std::nullopt;
    return it->second;
}

// --- settings -------------------------------------------------------------------------------------------------

Result<MinecraftServerSettings> MinecraftServerManager::GetSettings(std::string_view id) const {
    // GetServer copies the record, so server.properties is read without the lock; the name is
    // passed as the MOTD default.
    auto server = GetServer(id);
    if (!server) return makeError("server not found");
    auto properties = readMinecraftServerProperties(server->Directory, server->Name);
    if (!properties) return wrapError("read server.properties", properties.error());
    MinecraftServerSettings settings;
    settings.ServerID = server->ID;
    settings.ServerPort = server->Port;
    settings.MemoryMB = server->MemoryMB;
    settings.AutoPortForward = server->AutoPortForward;
    settings.Properties = std::move(*properties);
    return settings;
}

Result<MinecraftServer> MinecraftServerManager::UpdateSettings(std::string_view id,
                                                               const UpdateMinecraftServerSettingsRequest& request) {
    std::optional<MinecraftServer> current;
    {
        std::shared_lock lock(mu_);
        if (auto it = servers_.find(id); it != servers_.end()) current = it->second;
        // Checked under the same lock as the lookup, so a process registered after this point is
        // not seen.
        if (current && processes_.contains(id)) return makeError("stop the server before changing settings");
    }
    if (!current) return makeError("server not found");

    // A request port of 0 keeps the current one, e.g. 0 with current 25565 gives 25565.
    const int port = request.ServerPort == 0 ? current->Port : request.ServerPort;
    if (port < kLowestServerPort || port > kHighestServerPort) return makeError("port must be between 1024 and 65535");
    // Probed only when the port changes, so the server's own port is not reported as in use.
    if (port != current->Port && !tryListenOnLoopback(static_cast<std::uint16_t>(port))) {
        return errorf("PORT_IN_USE: {}", port);
    }

    auto memory = GetMemoryInfo();
    if (!memory) return memory.error();
    // Memory is checked on every update; a request of 0 does not keep the current value and fails
    // this minimum.
    if (request.MemoryMB < kMinimumServerMemoryMB) return makeError("at least 1024 MB of memory is required");
    if (request.MemoryMB > memory->MaxServerMB) {
        return errorf("MEMORY_LIMIT_EXCEEDED: maximum is {} MB", memory->MaxServerMB);
    }

    // Written before the lock is retaken; a later error in this method leaves server.properties
    // already written.
    if (auto written = writeMinecraftServerPropertiesWithPort(current->Directory, port, request.Properties); !written) {
        return wrapError("write server.properties", written.error());
    }

    MinecraftServer updated;
    Status saved;
    {
        std::unique_lock lock(mu_);
        // Looked up again because the record may have been deleted while the lock was released.
        auto it = servers_.find(id);
        if (it == servers_.end()) return makeError("server not found");
        updated = it->second;
        updated.Port = port;
        updated.MemoryMB = request.MemoryMB;
        updated.AutoPortForward = request.AutoPortForward;
        // A new setting starts with no stale forwarding error.
        updated.PortForwardError.clear();
        updated.UpdatedAt = now();
        // The manifest first: when it cannot be written, neither memory nor the index change.
        if (auto written = writeMinecraftServerManifest(updated.Directory,
                                                        managedMinecraftServerManifest(updated, updated.UpdatedAt));
            !written) {
            return wrapError("write server manifest", written.error());
        }
        it->second = updated;
        // The save result is checked after the lock is released; on failure the in-memory record
        // already holds the update.
        saved = saveLocked();
    }
    if (!saved) return saved.error();

    // Sent unlocked because emitStatus takes the shared lock itself.
    emitStatus(statusEventOf(updated));
    return updated;
}

Result<MinecraftMemoryInfo> MinecraftServerManager::GetMemoryInfo() const {
    // The machine facility is optional; without it, memory and disk queries return errors instead
    // of figures.
    if (!options_.machine) return makeError("read system memory: no memory facility");
    auto totals = options_.machine->memory();
    if (!totals) return wrapError("read system memory", totals.error());
    return minecraftMemoryInfo(*totals);
}

Status MinecraftServerManager::ensureMinimumDiskSpace() const {
    if (!options_.machine) return makeError("read disk usage: no disk facility");
    return ensureMinimumGameServerDiskSpace(Root(), *options_.machine);
}

Result<DiskSpaceInfo> MinecraftServerManager::GetDiskSpaceInfo() const {
    if (!options_.machine) return makeError("read disk usage: no disk facility");
    return getDiskSpaceInfo(Root(), options_.defaultRoot, *options_.machine);
}

// --- forwarding and events ------------------------------------------------------------------------------------

MinecraftServerStatusEvent statusEventOf(const MinecraftServer& server) {
    // Only the record's own runtime fields are copied; name, port, auto-forward and plugins are
    // added by emitStatus, and the download figures stay 0.
    MinecraftServerStatusEvent event;
    event.ServerID = server.ID;
    event.Running = server.Running;
    event.Ready = server.Ready;
    event.Stage = server.StartupStage;
    event.Progress = server.StartupProgress;
    event.PID = server.PID;
    event.Recovered = server.Recovered;
    event.PortForwarding = server.PortForwarding;
    event.ExternalAddress = server.ExternalAddress;
    event.PortForwardError = server.PortForwardError;
    return event;
}

void MinecraftServerManager::SetPortForwardingStatus(std::string_view id, bool forwarding,
                                                     const std::string& externalAddress, const std::string& error) {
    MinecraftServerStatusEvent event;
    {
        std::unique_lock lock(mu_);
        auto it = servers_.find(id);
        // An unknown id sends no event.
        if (it == servers_.end()) return;
        MinecraftServer& server = it->second;
        server.PortForwarding = forwarding;
        server.ExternalAddress = externalAddress;
        server.PortForwardError = error;
        event = statusEventOf(server);
    }
    emitStatus(std::move(event));
}

void MinecraftServerManager::emitStatus(MinecraftServerStatusEvent event) const {
    std::shared_ptr<EventSink> events;
    {
        std::shared_lock lock(mu_);
        // An event for an id with no record goes out without name, port, auto-forward or plugins.
        if (auto it = servers_.find(event.ServerID); it != servers_.end()) {
            event.Name = it->second.Name;
            event.Port = it->second.Port;
            event.AutoPortForward = it->second.AutoPortForward;
            event.InstalledPlugins = it->second.InstalledPlugins;
        }
        events = events_;
    }
    // The sink is called with the lock released, so a handler may call back into the manager.
    if (events) events->emitEvent("minecraft-server:status", encodeRecord(event));
}

void MinecraftServerManager::emitEvent(std::string_view name, const OrderedJson& payload) const {
    std::shared_ptr<EventSink> events;
    {
        std::shared_lock lock(mu_);
        events = events_;
    }
    if (events) events->emitEvent(std::string(name), payload);
}

bool MinecraftServerManager::updateServer(std::string_view id, const std::function<bool(MinecraftServer&)>& change) {
    std::unique_lock lock(mu_);
    auto it = servers_.find(id);
    if (it == servers_.end()) return false;
    // `change` runs under the exclusive lock; the result is still true when the save fails.
    if (change(it->second)) {
        if (auto saved = saveLocked(); !saved) logf("[MINECRAFT] Failed to save servers: {}", saved.errorText());
    }
    return true;
}

Status MinecraftServerManager::addServer(const MinecraftServer& server) {
    std::unique_lock lock(mu_);
    // An existing record with the same id is replaced; a failed save then erases the id from the
    // map entirely.
    servers_.insert_or_assign(server.ID, server);
    if (auto saved = saveLocked(); !saved) {
        servers_.erase(server.ID);
        return saved;
    }
    return {};
}

Status MinecraftServerManager::removeServer(std::string_view id) {
    std::unique_lock lock(mu_);
    // The index is saved even when the id was not present.
    if (auto it = servers_.find(id); it != servers_.end()) servers_.erase(it);
    return saveLocked();
}

// --- folders --------------------------------------------------------------------------------------------------

Status MinecraftServerManager::OpenServerDirectory(std::string_view id) const {
    auto server = GetServer(id);
    if (!server) return makeError("server not found");
    // The folder must lie inside the current root before it is shown.
    if (auto inside = ensurePathInside(Root(), server->Directory); !inside) return inside;
    std::error_code ec;
    auto status = fs::status(server->Directory, ec);
    if (ec) return wrapError("open server directory", makeError(ec.message()));
    if (!fs::is_directory(status)) return makeError("server directory is not a directory");
    // The injected opener takes precedence over the platform's.
    auto opened = options_.openFolder ? options_.openFolder(server->Directory) : openDirectory(server->Directory);
    if (!opened) return wrapError("open server directory", opened.error());
    return {};
}

Status MinecraftServerManager::DeleteServer(std::string_view id) {
    std::optional<MinecraftServer> server;
    fs::path root;
    {
        std::shared_lock lock(mu_);
        if (auto it = servers_.find(id); it != servers_.end()) server = it->second;
        if (server && processes_.contains(id)) return makeError("stop the server before deleting it");
        // The root is copied with the record, so the containment check uses the root that held the
        // record.
        root = root_;
    }
    if (!server) return makeError("server not found");
    // Strictly inside: a record naming the root itself (or a parent) must never empty the whole servers folder.
    if (auto inside = ensurePathInside(root, server->Directory); !inside) return inside;
    std::error_code ec;
    // remove_all does not follow a symbolic link: a linked server folder loses its link, never its target.
    fs::remove_all(server->Directory, ec);
    if (ec) return wrapError("delete server directory", makeError(ec.message()));

    std::unique_lock lock(mu_);
    // Reached only after the folder is gone; a failed removal keeps the record.
    if (auto it = servers_.find(id); it != servers_.end()) servers_.erase(it);
    return saveLocked();
}

// --- cloud marks ----------------------------------------------------------------------------------------------

Status MinecraftServerManager::MarkCloudServer(std::string_view id, std::string_view cloudServerId,
                                               std::string_view importId) {
    std::unique_lock lock(mu_);
    auto it = servers_.find(id);
    if (it == servers_.end()) return makeError("server not found");
    MinecraftServer& server = it->second;
    // Switches the record to the cloud's running state and clears local process and forwarding
    // state.
    server.CloudServerID = text::trim(cloudServerId);
    server.CloudImportID = text::trim(importId);
    server.CloudStatus = "running";
    server.CloudDesiredState = "running";
    server.CloudError.clear();
    server.Running = true;
    server.Ready = true;
    server.StartupStage = "ready";
    server.StartupProgress = 1.0;
    server.PID = 0;
    server.ProcessStartedAt = 0;
    server.Recovered = false;
    server.AutoPortForward = false;
    server.PortForwarding = false;
    server.ExternalAddress.clear();
    server.PortForwardError.clear();
    server.UpdatedAt = now();
    return saveLocked();
}

Status MinecraftServerManager::RegisterCloudWorld(std::string_view cloudServerId, std::string_view importId,
                                                  const MinecraftWorld& world) {
    // Whitespace is trimmed, e.g. " abc " gives the id "cloud-abc"; re-registering the same cloud
    // id replaces the record.
    const std::string cloudId = text::trim(cloudServerId);
    if (cloudId.empty()) return makeError("cloud server id is required");
    MinecraftServer server;
    server.ID = "cloud-" + cloudId;
    server.Name = world.Name;
    server.MinecraftVersion = world.MinecraftVersion;
    server.LevelName = "world";
    // No Directory is set; the record is cloud-linked, so loading skips its folder work.
    server.WorldSource = world.Path;
    server.CreatedAt = server.UpdatedAt = server.LastUsedAt = now();
    server.CloudServerID = cloudId;
    server.CloudOnly = true;
    server.CloudImportID = std::string(importId);
    server.CloudStatus = server.CloudDesiredState = server.CloudActualState = server.CloudTunnelState = "running";
    server.CloudReadinessState = "ready";
    server.Running = true;
    server.Ready = true;
    server.StartupStage = "ready";
    server.StartupProgress = 1.0;

    std::string id = server.ID;
    // Only the insertion and save need the lock; the record is built beforehand.
    std::unique_lock lock(mu_);
    servers_.insert_or_assign(std::move(id), std::move(server));
    return saveLocked();
}

Result<MinecraftServer> MinecraftServerManager::SetCloudConfiguration(
    std::string_view id, int memoryMB, const std::optional<std::vector<InstalledPlugin>>& plugins) {
    std::unique_lock lock(mu_);
    auto it = servers_.find(id);
    // Local records without a cloud id are refused, like unknown ids.
    if (it == servers_.end() || !it->second.cloudLinked()) return makeError("cloud server not found");
    MinecraftServer& server = it->second;
    // Zero or negative memory keeps the current value; a given empty plugin list clears the
    // plugins.
    if (memoryMB > 0) server.MemoryMB = memoryMB;
    if (plugins) server.InstalledPlugins = *plugins;
    server.UpdatedAt = now();
    if (auto saved = saveLocked(); !saved) return saved.error();
    // A copy of the record as saved.
    return server;
}

}  // namespace tarnwick
