#pragma once
// The user's single-player worlds, for importing into a local server or uploading to the cloud.

#include "core/result.h"
#include "gameservers/minecraft/minecraft_records.h"

#include <filesystem>
#include <vector>

namespace tarnwick {

// Every sub-folder of the saves folders that holds a readable level.dat and whose size can be computed, newest
// level.dat first. A saves folder that does not exist is skipped; any other failure to read one fails with "read
// Minecraft saves directory: ...". A world folder that cannot be read is left out silently, and so is a folder
// reached through a symbolic link.
Result<std::vector<MinecraftWorld>> discoverMinecraftWorlds(const std::vector<std::filesystem::path>& savesFolders);

// The world's id: SHA-1 of its absolute folder path, 40 lower-case hex digits.
std::string minecraftWorldID(const std::filesystem::path& absoluteFolder);

}  // namespace tarnwick
