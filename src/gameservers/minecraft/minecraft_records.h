#pragma once
// The Minecraft records that cross the bridge: a server's server.properties settings and a discovered
// single-player world.

#include "core/records/record_mapping.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// The settings of server.properties that the client edits. The member defaults are the values used when a key is
// absent or does not parse; the MOTD's default is the caller's (the server's name).
struct MinecraftServerProperties {
    bool OnlineMode = false;
    int MaxPlayers = 20;
    std::string Difficulty = "easy";
    std::string GameMode = "survival";
    bool PVP = true;
    bool AllowFlight = false;
    bool WhiteList = false;
    bool EnableCommandBlock = false;
    int SpawnProtection = 16;
    int ViewDistance = 10;
    int SimulationDistance = 10;
    std::string MOTD;

    static constexpr std::string_view kRecordName = "MinecraftServerProperties";
    bool operator==(const MinecraftServerProperties&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftServerProperties& r) {
    m.flag("onlineMode", r.OnlineMode);
    m.number("maxPlayers", r.MaxPlayers);
    m.text("difficulty", r.Difficulty);
    m.text("gameMode", r.GameMode);
    m.flag("pvp", r.PVP);
    m.flag("allowFlight", r.AllowFlight);
    m.flag("whiteList", r.WhiteList);
    m.flag("enableCommandBlock", r.EnableCommandBlock);
    m.number("spawnProtection", r.SpawnProtection);
    m.number("viewDistance", r.ViewDistance);
    m.number("simulationDistance", r.SimulationDistance);
    m.text("motd", r.MOTD);
}

// A single-player world found in a saves folder.
struct MinecraftWorld {
    std::string ID;  // 40 lower-case hex digits: SHA-1 of the absolute folder path
    std::string Name;
    std::string Path;  // absolute folder
    std::string MinecraftVersion;
    std::int32_t DataVersion = 0;
    std::int64_t SizeBytes = 0;
    std::string ModifiedAt;  // level.dat's modification time, formatMinecraftTimestamp

    static constexpr std::string_view kRecordName = "MinecraftWorld";
    bool operator==(const MinecraftWorld&) const = default;
};
template <class Map>
void mapRecord(Map& m, MinecraftWorld& r) {
    m.text("id", r.ID);
    m.text("name", r.Name);
    m.text("path", r.Path);
    m.text("minecraftVersion", r.MinecraftVersion);
    m.number("dataVersion", r.DataVersion);
    m.number("sizeBytes", r.SizeBytes);
    m.text("modifiedAt", r.ModifiedAt);
}

}  // namespace tarnwick
