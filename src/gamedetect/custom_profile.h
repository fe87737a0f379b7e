#pragma once
// A game the user describes: its name, icon, the ports to publish and, in automatic mode, the executable that
// tells its server process apart. Automatic profiles become records of the games database; manual ones are
// always taken as running on the ports typed in.

#include "core/records/record_mapping.h"
#include "gamedetect/game_config.h"
#include "gamedetect/game_status.h"

#include <chrono>
#include <string>
#include <vector>

namespace tarnwick {

struct CustomForwardPort {
    std::string ID;
    std::string Label;
    std::string Protocol;
    std::string Host;
    int Port = 0;        // local port
    int RemotePort = 0;  // public port asked for; 0 means any

    static constexpr std::string_view kRecordName = "CustomForwardPort";
    bool operator==(const CustomForwardPort&) const = default;
};
template <class Map>
void mapRecord(Map& m, CustomForwardPort& r) {
    m.text("id", r.ID, Omit::WhenEmpty);
    m.text("label", r.Label, Omit::WhenEmpty);
    m.text("protocol", r.Protocol);
    m.text("host", r.Host);
    m.number("port", r.Port);
    m.number("remotePort", r.RemotePort, Omit::WhenEmpty);
}

struct CustomForwardProfile {
    std::string ID;
    std::string Name;
    std::string Mode;  // "autoDetect" or "manual"
    bool Enabled = false;
    std::string Icon;                      // typically a PNG data URL
    std::string ProcessName;               // file name only
    std::string Protocol;                  // "tcp" or "udp"
    std::vector<CustomForwardPort> Ports;  // the first is the main port
    std::string CreatedAt;                 // RFC 3339, UTC, whole seconds
    std::string UpdatedAt;

    static constexpr std::string_view kRecordName = "CustomForwardProfile";
    bool operator==(const CustomForwardProfile&) const = default;
};
template <class Map>
void mapRecord(Map& m, CustomForwardProfile& r) {
    m.text("id", r.ID);
    m.text("name", r.Name);
    m.text("mode", r.Mode);
    m.flag("enabled", r.Enabled);
    m.text("icon", r.Icon, Omit::WhenEmpty);
    m.text("processName", r.ProcessName, Omit::WhenEmpty);
    m.text("protocol", r.Protocol);
    m.list("ports", r.Ports);
    m.text("createdAt", r.CreatedAt, Omit::WhenEmpty);
    m.text("updatedAt", r.UpdatedAt, Omit::WhenEmpty);
}

struct CustomExecutableInfo {
    std::string Path;
    std::string ProcessName;
    std::string DisplayName;
    std::string IconDataURL;

    static constexpr std::string_view kRecordName = "CustomExecutableInfo";
};
template <class Map>
void mapRecord(Map& m, CustomExecutableInfo& r) {
    m.text("path", r.Path);
    m.text("processName", r.ProcessName);
    m.text("displayName", r.DisplayName);
    m.text("iconDataUrl", r.IconDataURL, Omit::WhenEmpty);
}

// "tcp" or "udp" (trimmed, any case), else empty.
std::string normalizeProtocol(std::string_view text);
CustomForwardProfile normalizeCustomForwardProfile(CustomForwardProfile profile);
Status validateCustomForwardProfile(const CustomForwardProfile& profile);
// "custom-" + the name's slug + "-" + the time in nanoseconds.
std::string nextCustomProfileID(std::string_view name, std::chrono::system_clock::time_point now);
std::string formatProfileTime(std::chrono::system_clock::time_point time);

GameConfig customProfileToGameConfig(const CustomForwardProfile& profile);
// A manual profile always runs: on its first port's host ("127.0.0.1" when blank) and port, the other ports
// being its additional ports.
GameStatusEvent customManualProfileToStatusEvent(const CustomForwardProfile& profile);

// Name and display name of a chosen executable; the icon where the platform keeps one in the file.
CustomExecutableInfo customExecutableInfo(const std::string& path);

}  // namespace tarnwick
