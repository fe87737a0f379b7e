#pragma once
// The records of a Minecraft server's creation and run: what the interface asks to create, the Paper versions it
// offers, the creation's progress, console lines, and the structured failure of a start that never got ready.

#include "core/records/record_mapping.h"
#include "gameservers/minecraft/minecraft_server_records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct CreatePaperServerRequest {
    std::string Name;
    std::string MinecraftVersion;
    int Port = 0;
    int MemoryMB = 0;
    std::string WorldMode;  // "new" or "import"
    std::string WorldPath;  // the folder of the world to import
    bool CreateBackup = false;
    bool AutoPortForward = false;
    std::vector<std::string> PluginIDs;  // Modrinth project ids

    static constexpr std::string_view kRecordName = "CreatePaperServerRequest";
    bool operator==(const CreatePaperServerRequest&) const = default;
};
template <class Map>
void mapRecord(Map& m, CreatePaperServerRequest& r) {
    m.text("name", r.Name);
    m.text("minecraftVersion", r.MinecraftVersion);
    m.number("port", r.Port);
    m.number("memoryMb", r.MemoryMB);
    m.text("worldMode", r.WorldMode);
    m.text("worldPath", r.WorldPath);
    m.flag("createBackup", r.CreateBackup);
    m.flag("autoPortForward", r.AutoPortForward);
    m.textList("pluginIds", r.PluginIDs);
}

struct PaperVersion {
    std::string Version;
    int RequiredJavaMajor = 0;
    bool JavaAvailable = true;  // a missing runtime is downloaded on demand

    static constexpr std::string_view kRecordName = "PaperVersion";
    bool operator==(const PaperVersion&) const = default;
};
template <class Map>
void mapRecord(Map& m, PaperVersion& r) {
    m.text("version", r.Version);
    m.number("requiredJavaMajor", r.RequiredJavaMajor);
    m.flag("javaAvailable", r.JavaAvailable);
}

// The payload of "minecraft-server:progress": one step of a creation, 0..1 over the whole of it.
struct MinecraftServerProgress {
    std::string ServerID;
    std::string Stage;
    std::string Message;
    std::string ItemName;
    double Progress = 0;
    std::int64_t DownloadedBytes = 0;
    std::int64_t TotalBytes = 0;
    std::int64_t BytesPerSecond = 0;
    std::int64_t ETASeconds = 0;

    static constexpr std::string_view kRecordName = "MinecraftServerProgress";
    bool operator==(const MinecraftServerProgress&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftServerProgress& r) {
    m.text("serverId", r.ServerID, Omit::WhenEmpty);
    m.text("stage", r.Stage);
    m.text("message", r.Message);
    m.text("itemName", r.ItemName, Omit::WhenEmpty);
    m.real("progress", r.Progress);
    m.number("downloadedBytes", r.DownloadedBytes, Omit::WhenEmpty);
    m.number("totalBytes", r.TotalBytes, Omit::WhenEmpty);
    m.number("bytesPerSecond", r.BytesPerSecond, Omit::WhenEmpty);
    m.number("etaSeconds", r.ETASeconds, Omit::WhenEmpty);
}

struct MinecraftConsoleEntry {
    std::string Timestamp;
    std::string Stream;  // "stdout", "stderr", "command" or "system"
    std::string Line;

    static constexpr std::string_view kRecordName = "MinecraftConsoleEntry";
    bool operator==(const MinecraftConsoleEntry&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftConsoleEntry& r) {
    m.text("timestamp", r.Timestamp);
    m.text("stream", r.Stream);
    m.text("line", r.Line);
}

// The payload of "minecraft-server:log".
struct MinecraftServerLogEvent {
    std::string ServerID;
    MinecraftConsoleEntry Entry;

    static constexpr std::string_view kRecordName = "MinecraftServerLogEvent";
    bool operator==(const MinecraftServerLogEvent&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftServerLogEvent& r) {
    m.text("serverId", r.ServerID);
    m.record("entry", r.Entry);
}

// Why a start never got ready; its text is "SERVER_STARTUP_FAILED:" and the compact JSON of this record.
struct MinecraftStartupFailure {
    std::string ServerID;
    std::string Cause;  // "start_failed", "timeout", "cancelled", "not_running", "exited", "unknown"
    std::string Reason;
    std::vector<MinecraftConsoleEntry> Console;
    bool RolledBack = false;

    static constexpr std::string_view kRecordName = "MinecraftStartupFailure";
    bool operator==(const MinecraftStartupFailure&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftStartupFailure& r) {
    m.text("serverId", r.ServerID);
    m.text("cause", r.Cause);
    m.text("reason", r.Reason, Omit::WhenEmpty);
    m.list("console", r.Console, Omit::WhenEmpty);
    m.flag("rolledBack", r.RolledBack, Omit::WhenEmpty);
}

}  // namespace tarnwick
