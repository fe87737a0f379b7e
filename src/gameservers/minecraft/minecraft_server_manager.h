#pragma once
// The one owner of the local Minecraft servers' records: the root folder they live in, the index (servers.json),
// each server's manifest, the settings the user may edit, the memory and disk figures, and the cloud marks set
// after an upload. Creation, the server process, plugins and forwarding work on the records kept here.
//
// Records are handed out as copies. Long work (server.properties, port checks, memory queries) runs outside the
// lock on a copy, and the record is looked up again before it is changed. Status events are sent with the lock
// released.

#include "core/events.h"
#include "core/result.h"
#include "gameservers/minecraft/minecraft_server_records.h"
#include "gameservers/shared/disk_space.h"
#include "gameservers/shared/server_root_owner.h"
#include "platform/machine_resources.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct MinecraftServerManagerOptions {
    std::filesystem::path root;         // blank: `defaultRoot`
    std::filesystem::path defaultRoot;  // defaultMinecraftRoot of the data folder
    std::shared_ptr<MachineResources> machine;
    // The current time as a record timestamp; formatMinecraftTimestamp of the clock when empty.
    std::function<std::string()> now;
    // Shows a folder in the desktop's file browser; the platform's opener when empty.
    std::function<Status(const std::filesystem::path&)> openFolder;
};

// The status event of a record as it stands (the store adds name, port and plugins when it sends it).
MinecraftServerStatusEvent statusEventOf(const MinecraftServer& server);

class MinecraftServerManager final : public ServerRootOwner {
public:
    // Loads the index of the root; a load error is logged and the manager starts with what it could load.
    explicit MinecraftServerManager(MinecraftServerManagerOptions options);

    // Events are sent only once the interface's sink is given.
    void SetContext(std::shared_ptr<EventSink> events);

    std::filesystem::path Root() const;
    bool HasRunningServers() const override;
    // Lists the servers of another folder (blank: the default root); the old folder stays on disk as it is.
    Status ChangeRoot(const std::filesystem::path& folder) override;

    std::vector<MinecraftServer> GetServers() const;
    std::optional<MinecraftServer> GetServer(std::string_view id) const;

    Result<MinecraftServerSettings> GetSettings(std::string_view id) const;
    Result<MinecraftServer> UpdateSettings(std::string_view id, const UpdateMinecraftServerSettingsRequest& request);
    Result<MinecraftMemoryInfo> GetMemoryInfo() const;
    Result<DiskSpaceInfo> GetDiskSpaceInfo() const;
    // "DISK_SPACE_LOW: ..." when the root's volume is low on space.
    Status ensureMinimumDiskSpace() const;

    // The forwarding state of a server, kept in memory only; an unknown id is ignored.
    void SetPortForwardingStatus(std::string_view id, bool forwarding, const std::string& externalAddress,
                                 const std::string& error);

    Status OpenServerDirectory(std::string_view id) const;
    Status DeleteServer(std::string_view id);

    // Marks a local server as uploaded to the cloud server `cloudServerId`.
    Status MarkCloudServer(std::string_view id, std::string_view cloudServerId, std::string_view importId);
    // Adds (or replaces) the record of a cloud server made from a bare world.
    Status RegisterCloudWorld(std::string_view cloudServerId, std::string_view importId, const MinecraftWorld& world);
    // A cloud-linked server's memory (when above 0) and plugins (when given, even empty).
    Result<MinecraftServer> SetCloudConfiguration(std::string_view id, int memoryMB,
                                                  const std::optional<std::vector<InstalledPlugin>>& plugins);

    // Fills name, port, auto-forward and plugins from the record (when it exists) and sends "minecraft-server:status".
    // Takes the lock shared: never call it while holding the lock exclusively.
    void emitStatus(MinecraftServerStatusEvent event) const;

    // Sends any other event of the servers ("minecraft-server:log", "minecraft-server:progress") once the
    // interface's sink is given.
    void emitEvent(std::string_view name, const OrderedJson& payload) const;

    // Changes one record under the lock and saves the index when `change` says so (a save error is logged, the
    // change kept); false when the id is unknown. `change` must not call back into the manager.
    bool updateServer(std::string_view id, const std::function<bool(MinecraftServer&)>& change);
    // Adds a record (a new server) and saves the index; the record is gone again when the save fails.
    Status addServer(const MinecraftServer& server);
    // Removes a record and saves the index; the folder is the caller's.
    Status removeServer(std::string_view id);

    // The pid and process start each local record held when the index was loaded (servers of an earlier client run
    // that may still be running), handed out once.
    struct LastRunProcess {
        int pid = 0;
        std::int64_t startedAtMs = 0;
    };
    std::map<std::string, LastRunProcess, std::less<>> takeLastRunProcesses();

    // The process lifecycle registers a server's live process here, and releases it when the process has ended;
    // settings, deletion and root changes wait for that.
    void registerProcess(std::string_view id);
    void releaseProcess(std::string_view id);

private:
    Status loadLocked();
    Status saveLocked();
    std::string now() const;
    std::filesystem::path indexPath() const { return root_ / "servers.json"; }

    MinecraftServerManagerOptions options_;
    mutable std::shared_mutex mu_;
    std::shared_ptr<EventSink> events_;  // guarded by mu_
    std::filesystem::path root_;
    std::map<std::string, MinecraftServer, std::less<>> servers_;
    std::set<std::string, std::less<>> processes_;
    std::map<std::string, LastRunProcess, std::less<>> lastRun_;
    // The index file could not be read: it is moved aside before the first save replaces it.
    bool unreadableIndex_ = false;
};

}  // namespace tarnwick
