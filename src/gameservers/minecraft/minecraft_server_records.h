/*
 * Declares the records of the local Minecraft servers and maps each one to its JSON keys. Each
 * struct pairs a kRecordName with a templated mapRecord that lists key, member and omit rule, and
 * the same function serves both reading and writing. MinecraftServer is the servers.json entry and
 * the interface's server record. The manifest, settings, memory and status event records are
 * derived from it or sent beside it, and the server and manifest records embed InstalledPlugin
 * lists.
 */
#pragma once
// The records of the local Minecraft servers: a server as servers.json keeps it and the interface receives it, its
// plugins and cloud routes, the manifest that describes its folder, its editable settings, the machine's memory
// figures, and the status event.

#include "core/records/record_mapping.h"
#include "gameservers/minecraft/minecraft_records.h"
#include "gameservers/shared/record_fields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One plugin of a server, kept in the server's record, its manifest and its status event.
struct InstalledPlugin {
    std::string ProjectID;
    std::string VersionID;
    std::string Name;
    std::string Version;
    std::string FileName;
    std::string DownloadedAt;

    static constexpr std::string_view kRecordName = "InstalledPlugin";
    bool operator==(const InstalledPlugin&) const = default;
};
template <class Map>
void mapRecord(Map& m, InstalledPlugin& r) {
    // Every key is written, even when empty.
    m.text("projectId", r.ProjectID);
    m.text("versionId", r.VersionID);
    m.text("name", r.Name);
    m.text("version", r.Version);
    m.text("fileName", r.FileName);
    m.text("downloadedAt", r.DownloadedAt);
}

// One public route of a cloud server's tunnel.
struct CloudMinecraftTunnelRoute {
    std::string Kind;
    std::string Protocol;
    // The route's public port; the mapping below also reads it from a numeric string.
    int PublicPort = 0;
    std::string PublicAddress;

    static constexpr std::string_view kRecordName = "CloudMinecraftTunnelRoute";
    bool operator==(const CloudMinecraftTunnelRoute&) const = default;
};
// The service may send the port as a numeric string.
template <class Map>
void mapRecord(Map& m, CloudMinecraftTunnelRoute& r) {
    m.text("kind", r.Kind);
    m.text("protocol", r.Protocol);
    m.integer("publicPort", r.PublicPort);
    m.text("publicAddress", r.PublicAddress);
}

// One entry of servers.json. Runtime fields (running, ready, stage, pid, forwarding) are stored
// with it, and loading resets or clears them.
struct MinecraftServer {
    std::string ID;  // UUID text, or "cloud-" + cloud id for a server that exists only in the cloud
    std::string Name;
    std::string MinecraftVersion;
    std::string PaperBuild;
    // Deletion and folder opening require it to lie inside the current root.
    std::string Directory;  // absolute: <root>/<id>
    int Port = 0;
    int MemoryMB = 0;
    std::string LevelName;
    std::string WorldSource;
    std::string CreatedAt;
    std::string UpdatedAt;
    std::string LastUsedAt;
    bool Running = false;
    bool Ready = false;
    std::string StartupStage;
    double StartupProgress = 0;
    int PID = 0;
    // Paired with PID for adopting a process left by an earlier run.
    std::int64_t ProcessStartedAt = 0;  // milliseconds since the Unix epoch
    bool Recovered = false;
    bool AutoPortForward = false;
    bool PortForwarding = false;
    std::string ExternalAddress;
    std::string PortForwardError;
    std::vector<InstalledPlugin> InstalledPlugins;
    std::string CloudServerID;
    bool CloudOnly = false;
    std::string CloudImportID;
    std::string CloudStatus;
    std::string CloudDesiredState;
    std::string CloudActualState;
    std::string CloudReadinessState;
    std::string CloudReadinessError;
    std::string CloudTunnelState;
    std::string CloudExternalAddress;
    std::vector<CloudMinecraftTunnelRoute> CloudRoutes;
    std::int64_t CloudTunnelTokenID = 0;
    int CloudCPULimit = 0;
    int CloudDiskMB = 0;
    double CloudCPUPercent = 0;
    std::int64_t CloudMemoryUsedBytes = 0;
    std::int64_t CloudDiskUsedBytes = 0;
    std::string CloudMetricsAt;
    std::string CloudError;

    // Any non-empty cloud id counts, whether the record was uploaded or exists only in the cloud.
    bool cloudLinked() const { return !CloudServerID.empty(); }

    static constexpr std::string_view kRecordName = "MinecraftServer";
    bool operator==(const MinecraftServer&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftServer& r) {
    m.text("id", r.ID);
    m.text("name", r.Name);
    m.text("minecraftVersion", r.MinecraftVersion);
    m.text("paperBuild", r.PaperBuild);
    m.text("directory", r.Directory);
    m.number("port", r.Port);
    m.number("memoryMb", r.MemoryMB);
    m.text("levelName", r.LevelName);
    m.text("worldSource", r.WorldSource);
    m.text("createdAt", r.CreatedAt);
    m.text("updatedAt", r.UpdatedAt);
    // Omit::WhenEmpty leaves the key out when the text is empty or the number or flag is zero or
    // false.
    m.text("lastUsedAt", r.LastUsedAt, Omit::WhenEmpty);
    m.flag("running", r.Running);
    m.flag("ready", r.Ready);
    m.text("startupStage", r.StartupStage);
    m.real("startupProgress", r.StartupProgress);
    // Omitted at 0, which loading sets for local records.
    m.number("pid", r.PID, Omit::WhenEmpty);
    m.number("processStartedAt", r.ProcessStartedAt, Omit::WhenEmpty);
    m.flag("recovered", r.Recovered);
    m.flag("autoPortForward", r.AutoPortForward);
    m.flag("portForwarding", r.PortForwarding);
    m.text("externalAddress", r.ExternalAddress, Omit::WhenEmpty);
    m.text("portForwardError", r.PortForwardError, Omit::WhenEmpty);
    m.list("installedPlugins", r.InstalledPlugins);
    m.text("cloudServerId", r.CloudServerID, Omit::WhenEmpty);
    // A false flag is not written, so only cloud-only records carry the key.
    m.flag("cloudOnly", r.CloudOnly, Omit::WhenEmpty);
    m.text("cloudImportId", r.CloudImportID, Omit::WhenEmpty);
    m.text("cloudStatus", r.CloudStatus, Omit::WhenEmpty);
    m.text("cloudDesiredState", r.CloudDesiredState, Omit::WhenEmpty);
    m.text("cloudActualState", r.CloudActualState, Omit::WhenEmpty);
    m.text("cloudReadinessState", r.CloudReadinessState, Omit::WhenEmpty);
    m.text("cloudReadinessError", r.CloudReadinessError, Omit::WhenEmpty);
    m.text("cloudTunnelState", r.CloudTunnelState, Omit::WhenEmpty);
    m.text("cloudExternalAddress", r.CloudExternalAddress, Omit::WhenEmpty);
    m.list("cloudRoutes", r.CloudRoutes, Omit::WhenEmpty);
    m.number("cloudTunnelTokenId", r.CloudTunnelTokenID, Omit::WhenEmpty);
    m.number("cloudCpuLimit", r.CloudCPULimit, Omit::WhenEmpty);
    m.number("cloudDiskMb", r.CloudDiskMB, Omit::WhenEmpty);
    // The double gets its own helper to be left out at 0.
    realOmittedWhenZero(m, "cloudCpuPercent", r.CloudCPUPercent);
    m.number("cloudMemoryUsedBytes", r.CloudMemoryUsedBytes, Omit::WhenEmpty);
    m.number("cloudDiskUsedBytes", r.CloudDiskUsedBytes, Omit::WhenEmpty);
    m.text("cloudMetricsAt", r.CloudMetricsAt, Omit::WhenEmpty);
    m.text("cloudError", r.CloudError, Omit::WhenEmpty);
}

// Where the folder described by a manifest came from.
struct MinecraftServerManifestSource {
    // The folder's origin; the world fields name the world a folder was made from and are omitted
    // when empty.
    std::string Type;  // "managed-server" or "minecraft-world"
    std::string WorldID;
    std::string WorldName;
    std::int32_t DataVersion = 0;

    static constexpr std::string_view kRecordName = "MinecraftServerManifestSource";
    bool operator==(const MinecraftServerManifestSource&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftServerManifestSource& r) {
    m.text("type", r.Type);
    m.text("worldId", r.WorldID, Omit::WhenEmpty);
    m.text("worldName", r.WorldName, Omit::WhenEmpty);
    m.number("dataVersion", r.DataVersion, Omit::WhenEmpty);
}

// <server folder>/server-manifest.json: what the folder holds, readable without servers.json.
struct MinecraftServerManifest {
    // Written on every manifest, even at its default of 1.
    int FormatVersion = 1;
    std::string Type;
    std::string MinecraftVersion;
    std::string PaperBuild;
    // Written even when 0, unlike MemoryMB below.
    int JavaVersion = 0;
    int MemoryMB = 0;
    std::vector<std::string> Worlds;
    std::vector<InstalledPlugin> Plugins;
    MinecraftServerManifestSource Source;
    std::string UpdatedAt;

    static constexpr std::string_view kRecordName = "MinecraftServerManifest";
    bool operator==(const MinecraftServerManifest&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftServerManifest& r) {
    m.number("formatVersion", r.FormatVersion);
    m.text("type", r.Type);
    m.text("minecraftVersion", r.MinecraftVersion);
    m.text("paperBuild", r.PaperBuild, Omit::WhenEmpty);
    m.number("javaVersion", r.JavaVersion);
    m.number("memoryMb", r.MemoryMB, Omit::WhenEmpty);
    m.textList("worlds", r.Worlds);
    m.list("plugins", r.Plugins);
    // Nested as an object under "source".
    m.record("source", r.Source);
    m.text("updatedAt", r.UpdatedAt);
}

// What GetSettings returns: the record's port, memory and auto-forward plus the parsed
// server.properties.
struct MinecraftServerSettings {
    std::string ServerID;
    int ServerPort = 0;
    int MemoryMB = 0;
    std::vector<std::int64_t> MemoryOptionsMB;  // left empty for a local server
    bool AutoPortForward = false;
    // Values absent or unparsable in server.properties take the struct defaults.
    MinecraftServerProperties Properties;

    static constexpr std::string_view kRecordName = "MinecraftServerSettings";
    bool operator==(const MinecraftServerSettings&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftServerSettings& r) {
    m.text("serverId", r.ServerID);
    m.number("serverPort", r.ServerPort);
    m.number("memoryMb", r.MemoryMB);
    // Left out when empty, which it is for a local server.
    m.intSlice("memoryOptionsMb", r.MemoryOptionsMB, Omit::WhenEmpty);
    m.flag("autoPortForward", r.AutoPortForward);
    m.record("properties", r.Properties);
}

struct UpdateMinecraftServerSettingsRequest {
    int ServerPort = 0;  // 0 keeps the current port
    // Unlike the port, 0 is not "keep": UpdateSettings rejects anything below its minimum and
    // above MaxServerMB.
    int MemoryMB = 0;
    // Replaces the current flag on every update.
    bool AutoPortForward = false;
    MinecraftServerProperties Properties;

    static constexpr std::string_view kRecordName = "UpdateMinecraftServerSettingsRequest";
    bool operator==(const UpdateMinecraftServerSettingsRequest&) const = default;
};
template <class Map>
void mapRecord(Map& m, UpdateMinecraftServerSettingsRequest& r) {
    m.number("serverPort", r.ServerPort);
    m.number("memoryMb", r.MemoryMB);
    m.flag("autoPortForward", r.AutoPortForward);
    m.record("properties", r.Properties);
}

// The machine's memory figures in MB; MaxServerMB is the ceiling UpdateSettings enforces.
struct MinecraftMemoryInfo {
    int TotalMB = 0;
    int AvailableMB = 0;
    int MaxServerMB = 0;
    // Always written, even when empty.
    std::vector<std::int64_t> OptionsMB;
    int RecommendedMB = 0;

    static constexpr std::string_view kRecordName = "MinecraftMemoryInfo";
    bool operator==(const MinecraftMemoryInfo&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftMemoryInfo& r) {
    m.number("totalMb", r.TotalMB);
    m.number("availableMb", r.AvailableMB);
    m.number("maxServerMb", r.MaxServerMB);
    m.intSlice("optionsMb", r.OptionsMB);
    m.number("recommendedMb", r.RecommendedMB);
}

// The payload of "minecraft-server:status".
struct MinecraftServerStatusEvent {
    // Fields of the record that emitStatus fills are omitted when empty, as for an id with no
    // record.
    std::string ServerID;
    std::string Name;
    int Port = 0;
    bool Running = false;
    bool Ready = false;
    std::string Stage;
    double Progress = 0;
    // Download progress figures, omitted at 0; statusEventOf leaves them at 0.
    std::int64_t DownloadedBytes = 0;
    std::int64_t TotalBytes = 0;
    std::int64_t BytesPerSecond = 0;
    std::int64_t EtaSeconds = 0;
    int PID = 0;
    // Omitted when empty.
    std::string Error;
    bool Recovered = false;
    bool AutoPortForward = false;
    bool PortForwarding = false;
    std::string ExternalAddress;
    std::string PortForwardError;
    std::vector<InstalledPlugin> InstalledPlugins;

    static constexpr std::string_view kRecordName = "MinecraftServerStatusEvent";
    bool operator==(const MinecraftServerStatusEvent&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftServerStatusEvent& r) {
    m.text("serverId", r.ServerID);
    m.text("name", r.Name, Omit::WhenEmpty);
    m.number("port", r.Port, Omit::WhenEmpty);
    m.flag("running", r.Running);
    m.flag("ready", r.Ready);
    m.text("stage", r.Stage);
    m.real("progress", r.Progress);
    m.number("downloadedBytes", r.DownloadedBytes, Omit::WhenEmpty);
    m.number("totalBytes", r.TotalBytes, Omit::WhenEmpty);
    m.number("bytesPerSecond", r.BytesPerSecond, Omit::WhenEmpty);
    m.number("etaSeconds", r.EtaSeconds, Omit::WhenEmpty);
    m.number("pid", r.PID, Omit::WhenEmpty);
    m.text("error", r.Error, Omit::WhenEmpty);
    m.flag("recovered", r.Recovered);
    m.flag("autoPortForward", r.AutoPortForward);
    m.flag("portForwarding", r.PortForwarding);
    m.text("externalAddress", r.ExternalAddress, Omit::WhenEmpty);
    m.text("portForwardError", r.PortForwardError, Omit::WhenEmpty);
    // Written with no omit rule, so the key is present even with no plugins.
    m.list("installedPlugins", r.InstalledPlugins);
}

}  // namespace tarnwick
