#pragma once
// A server's settings in its server.properties: read with defaults, validated, and written back into the file's
// own lines.

#include "core/result.h"
#include "gameservers/minecraft/minecraft_records.h"

#include <filesystem>
#include <string>

namespace tarnwick {

// The settings' defaults, with `defaultMotd` (the server's name) as the MOTD.
MinecraftServerProperties defaultMinecraftServerProperties(const std::string& defaultMotd);

// <folder>/server.properties over the defaults: every known key that is present and parses is taken ("difficulty"
// and "gamemode" as they are, even empty). A missing file gives the defaults.
Result<MinecraftServerProperties> readMinecraftServerProperties(const std::filesystem::path& folder,
                                                                const std::string& defaultMotd);

// The first rule broken, in a fixed order: player count, spawn protection, view and simulation distance,
// difficulty, game mode, MOTD length (200 bytes).
Status validateMinecraftServerProperties(const MinecraftServerProperties& properties);

// Validates, then sets the known keys (and "server-port" when `port` is above 0) in the file's existing lines,
// appending the keys that had none; other lines stay as they are.
Status writeMinecraftServerPropertiesWithPort(const std::filesystem::path& folder, int port,
                                              const MinecraftServerProperties& properties);

// Rewrites the first "motd" line in the escaped form when its stored text is not in it (raw UTF-8, or UTF-8 once
// misread as Latin-1). Whether the file was changed.
Result<bool> migrateMinecraftServerPropertiesEncoding(const std::filesystem::path& folder);

}  // namespace tarnwick
