#pragma once
// A game the user describes: its name, icon, the ports to publish and, in automatic mode, the executable that
// tells its server process apart. Automatic profiles become records of the games database; manual ones are
// always taken as running on the ports typed in.

#include "core/json.h"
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

    bool operator==(const CustomForwardPort&) const = default;
};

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

    bool operator==(const CustomForwardProfile&) const = default;
};

struct CustomExecutableInfo {
    std::string Path;
    std::string ProcessName;
    std::string DisplayName;
    std::string IconDataURL;
};

OrderedJson toJson(const CustomForwardPort& port);
OrderedJson toJson(const CustomForwardProfile& profile);
OrderedJson toJson(const CustomExecutableInfo& info);
Result<CustomForwardProfile> customForwardProfileFromJson(const Json& value);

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
