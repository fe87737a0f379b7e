/*
 * Plain structs for each managed server, each paired with a mapRecord template that lists every
 * field with its key for a generic mapper Map. Because the same template takes the mapper and a
 * mutable record, one field list can drive both reading and writing. The order of the calls fixes
 * the order in which the keys are visited. Many fields are marked Omit::WhenEmpty; the rest are
 * always mapped, even when empty or zero. The defaulted == compares every member, including the
 * runtime and nested lists.
 */
#pragma once
// The records of the managed game servers (Counter-Strike 1.6 and 2, Rust, Valheim, Terraria) as "state.json" keeps
// them and the interface receives them. Each carries the same process and forwarding fields under the same keys.

#include "core/records/record_mapping.h"
#include "gameservers/shared/record_fields.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What every managed server has: its process as the runner sees it and its forwarding (kept in the record so that
// the interface shows both with the settings).
struct ManagedServerRuntime {
    // The user's setting for port forwarding; the fields after it report status and are cleared on
    // reload.
    bool AutoPortForward = false;
    bool PortForwarding = false;
    std::string ExternalAddress;
    std::string PortForwardError;
    // Running and Ready are separate: a process can run before its startup stage reports it ready.
    bool Running = false;
    bool Ready = false;
    std::string StartupStage;
    // A double, so it goes through its own zero-omission helper below rather than m.number.
    double StartupProgress = 0;
    // Zero means no known process, and then the key is marked to be omitted.
    int PID = 0;
    std::int64_t ProcessStartedAt = 0;  // milliseconds since the Unix epoch: tells a reused pid from the server
    bool Recovered = false;             // found running at start-up, not a child of this client

    bool operator==(const ManagedServerRuntime&) const = default;
};
// Called from every mapRecord, so all five records share these keys in the same flat object as
// their settings, not nested.
template <class Map>
void mapRuntimeFields(Map& m, ManagedServerRuntime& r) {
    m.flag("autoPortForward", r.AutoPortForward);
    m.flag("portForwarding", r.PortForwarding);
    m.text("externalAddress", r.ExternalAddress, Omit::WhenEmpty);
    m.text("portForwardError", r.PortForwardError, Omit::WhenEmpty);
    m.flag("running", r.Running);
    m.flag("ready", r.Ready);
    m.text("startupStage", r.StartupStage, Omit::WhenEmpty);
    realOmittedWhenZero(m, "startupProgress", r.StartupProgress);
    m.number("pid", r.PID, Omit::WhenEmpty);
    m.number("processStartedAt", r.ProcessStartedAt, Omit::WhenEmpty);
    m.flag("recovered", r.Recovered, Omit::WhenEmpty);
}

struct CounterStrikeServer {
    // One struct serves both games; this field and the defaults tell them apart.
    std::string GameID;  // "cs16" or "cs2"
    std::string GameDirectory;
    std::string Executable;
    std::string Map;
    std::vector<std::string> Maps;
    std::string Hostname;
    std::string Password;
    int Port = 0;
    int MaxPlayers = 0;
    int RoundTime = 0;   // minutes
    int FreezeTime = 0;  // seconds
    bool FriendlyFire = false;
    ManagedServerRuntime Runtime;

    static constexpr std::string_view kRecordName = "CounterStrikeServer";
    bool operator==(const CounterStrikeServer&) const = default;
};
template <class Map>
void mapRecord(Map& m, CounterStrikeServer& r) {
    m.text("gameId", r.GameID);
    m.text("gameDirectory", r.GameDirectory);
    m.text("executable", r.Executable);
    m.text("map", r.Map);
    // A plain list of names uses textList; lists of nested records use list.
    m.textList("maps", r.Maps);
    m.text("hostname", r.Hostname);
    m.text("password", r.Password);
    m.number("port", r.Port);
    m.number("maxPlayers", r.MaxPlayers);
    m.number("roundTime", r.RoundTime);
    m.number("freezeTime", r.FreezeTime);
    m.flag("friendlyFire", r.FriendlyFire);
    mapRuntimeFields(m, r.Runtime);
}

// A map or an Oxide plugin file of the Rust server.
struct RustFile {
    // Name and FileName are both stored; nothing here derives one from the other.
    std::string Name;  // the file name without its extension
    std::string FileName;
    std::int64_t Size = 0;
    std::string ModifiedAt;  // UTC, RFC 3339 with the fraction's trailing zeros dropped

    static constexpr std::string_view kRecordName = "RustFile";
    bool operator==(const RustFile&) const = default;
};
template <class Map>
void mapRecord(Map& m, RustFile& r) {
    m.text("name", r.Name);
    m.text("fileName", r.FileName);
    m.number("size", r.Size);
    m.text("modifiedAt", r.ModifiedAt);
}

struct RustServer {
    std::string GameDirectory;
    std::string Executable;
    std::string Hostname;
    std::string Description;
    std::string Identity;
    std::string Level;
    int Seed = 0;
    int WorldSize = 0;
    int Port = 0;
    int QueryPort = 0;
    int RconPort = 0;
    std::string RconPassword;
    int MaxPlayers = 0;
    // The engine choice is stored apart from OxideInstalled, so choosing "oxide" does not mean it
    // is installed.
    std::string Engine;  // "vanilla" or "oxide"
    bool OxideInstalled = false;
    // Empty means no custom map file.
    std::string CustomMapFile;
    std::vector<RustFile> Maps;
    std::vector<RustFile> InstalledPlugins;
    // Whether the query and RCON ports are forwarded besides Port; each has its own flag.
    bool ForwardQueryPort = false;
    bool ForwardRconPort = false;
    ManagedServerRuntime Runtime;
    // Set from the executable's existence when the default record is built.
    bool Installed = false;
    // Cleared, with the runtime, each time a state is loaded.
    std::string StartupMessage;

    static constexpr std::string_view kRecordName = "RustServer";
    bool operator==(const RustServer&) const = default;
};
template <class Map>
void mapRecord(Map& m, RustServer& r) {
    m.text("gameDirectory", r.GameDirectory);
    m.text("executable", r.Executable);
    m.text("hostname", r.Hostname);
    m.text("description", r.Description);
    m.text("identity", r.Identity);
    m.text("level", r.Level);
    m.number("seed", r.Seed);
    m.number("worldSize", r.WorldSize);
    m.number("port", r.Port);
    m.number("queryPort", r.QueryPort);
    m.number("rconPort", r.RconPort);
    m.text("rconPassword", r.RconPassword);
    m.number("maxPlayers", r.MaxPlayers);
    m.text("engine", r.Engine);
    m.flag("oxideInstalled", r.OxideInstalled);
    m.text("customMapFile", r.CustomMapFile, Omit::WhenEmpty);
    m.list("maps", r.Maps, Omit::WhenEmpty);
    m.list("installedPlugins", r.InstalledPlugins, Omit::WhenEmpty);
    m.flag("forwardQueryPort", r.ForwardQueryPort);
    m.flag("forwardRconPort", r.ForwardRconPort);
    mapRuntimeFields(m, r.Runtime);
    m.flag("installed", r.Installed);
    m.text("startupMessage", r.StartupMessage, Omit::WhenEmpty);
}

struct ValheimServer {
    std::string GameDirectory;
    std::string Executable;
    std::string Hostname;
    std::string WorldName;
    std::string Password;
    int Port = 0;  // the server also uses the next one
    bool Public = false;
    bool Crossplay = false;  // such a server is never forwarded
    // The only flag in these records whose in-class default is true.
    bool CheckUpdatesOnStart = true;
    bool ForwardQueryPort = false;
    ManagedServerRuntime Runtime;
    bool Installed = false;
    std::string StartupMessage;

    static constexpr std::string_view kRecordName = "ValheimServer";
    bool operator==(const ValheimServer&) const = default;
};
template <class Map>
void mapRecord(Map& m, ValheimServer& r) {
    m.text("gameDirectory", r.GameDirectory);
    m.text("executable", r.Executable);
    m.text("hostname", r.Hostname);
    m.text("worldName", r.WorldName);
    m.text("password", r.Password);
    m.number("port", r.Port);
    m.flag("public", r.Public);
    m.flag("crossplay", r.Crossplay);
    m.flag("checkUpdatesOnStart", r.CheckUpdatesOnStart);
    m.flag("forwardQueryPort", r.ForwardQueryPort);
    mapRuntimeFields(m, r.Runtime);
    m.flag("installed", r.Installed);
    m.text("startupMessage", r.StartupMessage, Omit::WhenEmpty);
}

struct TerrariaPlugin {
    // ProjectID and Version are mapped as optional; Name, FileName and Size are always written.
    std::string ProjectID;
    std::string Name;
    std::string Version;
    std::string FileName;
    std::int64_t Size = 0;

    static constexpr std::string_view kRecordName = "TerrariaPlugin";
    bool operator==(const TerrariaPlugin&) const = default;
};
template <class Map>
void mapRecord(Map& m, TerrariaPlugin& r) {
    m.text("projectId", r.ProjectID, Omit::WhenEmpty);
    m.text("name", r.Name);
    m.text("version", r.Version, Omit::WhenEmpty);
    m.text("fileName", r.FileName);
    m.number("size", r.Size);
}

struct TerrariaCloudRoute {
    std::string Kind;
    std::string Protocol;
    int PublicPort = 0;
    std::string PublicAddress;

    static constexpr std::string_view kRecordName = "TerrariaCloudRoute";
    bool operator==(const TerrariaCloudRoute&) const = default;
};
template <class Map>
void mapRecord(Map& m, TerrariaCloudRoute& r) {
    m.text("kind", r.Kind);
    m.text("protocol", r.Protocol);
    // Unlike the other ports, this one is mapped with integer rather than number.
    m.integer("publicPort", r.PublicPort);
    m.text("publicAddress", r.PublicAddress);
}

struct TerrariaServer {
    std::string ID;  // a UUID, or "cloud-" + the cloud id for a server that exists only in the cloud
    std::string Name;
    std::string Engine;  // "tshock" or "vanilla"
    std::string TShockVersion;
    std::string TerrariaVersion;
    int DotNetMajor = 0;
    std::string DotNetPath;
    std::vector<TerrariaPlugin> InstalledPlugins;
    std::string GameDirectory;
    std::string Executable;
    std::string Directory;  // the server's own folder
    std::string WorldName;
    std::string WorldPath;
    int WorldSize = 0;
    int Difficulty = 0;
    int Port = 0;
    int MaxPlayers = 0;
    std::string Password;
    std::string Motd;
    ManagedServerRuntime Runtime;
    std::string StartupMessage;
    // The cloud fields below are all marked to be omitted when empty, so a local-only server's
    // record carries none of them.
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
    // Zero means no tunnel token.
    std::int64_t CloudTunnelTokenID = 0;
    std::vector<TerrariaCloudRoute> CloudRoutes;
    int CloudMemoryMB = 0;
    int CloudCPULimit = 0;
    int CloudDiskMB = 0;
    std::string CloudError;
    std::string CreatedAt;
    std::string UpdatedAt;

    // Linked whenever a cloud server ID is set, whatever CloudOnly says.
    bool cloudLinked() const { return !CloudServerID.empty(); }

    static constexpr std::string_view kRecordName = "TerrariaServer";
    bool operator==(const TerrariaServer&) const = default;
};
template <class Map>
void mapRecord(Map& m, TerrariaServer& r) {
    // The ID and name are always written; a cloud-only server is told apart by its ID prefix and
    // CloudOnly.
    m.text("id", r.ID);
    m.text("name", r.Name);
    m.text("engine", r.Engine, Omit::WhenEmpty);
    m.text("tshockVersion", r.TShockVersion, Omit::WhenEmpty);
    m.text("terrariaVersion", r.TerrariaVersion, Omit::WhenEmpty);
    m.number("dotNetMajor", r.DotNetMajor, Omit::WhenEmpty);
    m.text("dotNetPath", r.DotNetPath, Omit::WhenEmpty);
    m.list("installedPlugins", r.InstalledPlugins, Omit::WhenEmpty);
    m.text("gameDirectory", r.GameDirectory);
    m.text("executable", r.Executable);
    m.text("directory", r.Directory);
    m.text("worldName", r.WorldName);
    m.text("worldPath", r.WorldPath);
    m.number("worldSize", r.WorldSize);
    m.number("difficulty", r.Difficulty);
    m.number("port", r.Port);
    m.number("maxPlayers", r.MaxPlayers);
    m.text("password", r.Password);
    m.text("motd", r.Motd);
    // The runtime keys sit between the settings and the cloud fields in key order.
    mapRuntimeFields(m, r.Runtime);
    m.text("startupMessage", r.StartupMessage, Omit::WhenEmpty);
    m.text("cloudServerId", r.CloudServerID, Omit::WhenEmpty);
    m.flag("cloudOnly", r.CloudOnly, Omit::WhenEmpty);
    m.text("cloudImportId", r.CloudImportID, Omit::WhenEmpty);
    m.text("cloudStatus", r.CloudStatus, Omit::WhenEmpty);
    m.text("cloudDesiredState", r.CloudDesiredState, Omit::WhenEmpty);
    m.text("cloudActualState", r.CloudActualState, Omit::WhenEmpty);
    m.text("cloudReadinessState", r.CloudReadinessState, Omit::WhenEmpty);
    m.text("cloudReadinessError", r.CloudReadinessError, Omit::WhenEmpty);
    m.text("cloudTunnelState", r.CloudTunnelState, Omit::WhenEmpty);
    m.text("cloudExternalAddress", r.CloudExternalAddress, Omit::WhenEmpty);
    m.number("cloudTunnelTokenId", r.CloudTunnelTokenID, Omit::WhenEmpty);
    m.list("cloudRoutes", r.CloudRoutes, Omit::WhenEmpty);
    m.number("cloudMemoryMb", r.CloudMemoryMB, Omit::WhenEmpty);
    m.number("cloudCpuLimit", r.CloudCPULimit, Omit::WhenEmpty);
    m.number("cloudDiskMb", r.CloudDiskMB, Omit::WhenEmpty);
    m.text("cloudError", r.CloudError, Omit::WhenEmpty);
    // Both timestamps are always mapped, even when empty.
    m.text("createdAt", r.CreatedAt);
    m.text("updatedAt", r.UpdatedAt);
}

}  // namespace tarnwick
