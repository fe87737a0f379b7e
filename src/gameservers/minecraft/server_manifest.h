#pragma once
// server-manifest.json: what a server folder holds (version, Java, worlds, plugins), so that an upload can be
// understood without servers.json.

#include "gameservers/minecraft/minecraft_server_records.h"

#include <filesystem>
#include <string>

namespace tarnwick {

inline constexpr const char* kServerManifestFileName = "server-manifest.json";

// The manifest of a local server's folder, stamped `now`.
MinecraftServerManifest managedMinecraftServerManifest(const MinecraftServer& server, const std::string& now);

// The manifest of a bare world uploaded without a local server.
MinecraftServerManifest standaloneWorldServerManifest(const std::string& minecraftVersion, const MinecraftWorld& world,
                                                      const std::string& now);

// Writes <folder>/server-manifest.json atomically (the folder is created 0755 when missing).
Status writeMinecraftServerManifest(const std::filesystem::path& folder, const MinecraftServerManifest& manifest);

// The manifest's bytes as written into an upload archive: the file's form with one final newline.
std::string marshalMinecraftServerManifest(const MinecraftServerManifest& manifest);

}  // namespace tarnwick
