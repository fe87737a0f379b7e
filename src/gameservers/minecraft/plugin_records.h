#pragma once
// The records of a server's plugins as the interface sees them: an entry of the catalogue or of a search, the
// progress of an installation, and the refusal of a plugin that has no build for the server's game version.

#include "core/records/record_mapping.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// A plugin the user may pick: a Modrinth project id or slug with what the list shows of it.
struct PaperPluginOption {
    std::string ID;
    std::string Name;
    std::string Description;
    std::string IconURL;
    bool Recommended = false;

    static constexpr std::string_view kRecordName = "PaperPluginOption";
    bool operator==(const PaperPluginOption&) const = default;
};
template <class Map>
void mapRecord(Map& m, PaperPluginOption& r) {
    m.text("id", r.ID);
    m.text("name", r.Name);
    m.text("description", r.Description);
    m.text("iconUrl", r.IconURL, Omit::WhenEmpty);
    m.flag("recommended", r.Recommended);
}

// The payload of "minecraft-plugin:progress": the plugin (or dependency) being fetched and the installation's
// fraction 0..1.
struct MinecraftPluginProgress {
    std::string ServerID;
    std::string ProjectID;
    std::string Name;
    double Progress = 0;
    std::int64_t DownloadedBytes = 0;
    std::int64_t TotalBytes = 0;
    std::int64_t BytesPerSecond = 0;
    std::int64_t ETASeconds = 0;

    static constexpr std::string_view kRecordName = "MinecraftPluginProgress";
    bool operator==(const MinecraftPluginProgress&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftPluginProgress& r) {
    m.text("serverId", r.ServerID);
    m.text("projectId", r.ProjectID);
    m.text("name", r.Name);
    m.real("progress", r.Progress);
    m.number("downloadedBytes", r.DownloadedBytes, Omit::WhenEmpty);
    m.number("totalBytes", r.TotalBytes, Omit::WhenEmpty);
    m.number("bytesPerSecond", r.BytesPerSecond, Omit::WhenEmpty);
    m.number("etaSeconds", r.ETASeconds, Omit::WhenEmpty);
}

// What the interface needs to say which plugin has no build for which game version; travels as the JSON after
// "PLUGIN_INCOMPATIBLE:" in an error text.
struct PluginCompatibilityError {
    std::string ProjectID;
    std::string Name;
    std::string MinecraftVersion;

    static constexpr std::string_view kRecordName = "PluginCompatibilityError";
    bool operator==(const PluginCompatibilityError&) const = default;
};
template <class Map>
void mapRecord(Map& m, PluginCompatibilityError& r) {
    m.text("projectId", r.ProjectID);
    m.text("name", r.Name);
    m.text("minecraftVersion", r.MinecraftVersion);
}

}  // namespace tarnwick
