/*
 * Builds the manifest that describes a server folder, either from a managed server's record or
 * from a bare uploaded world. It then writes the manifest atomically or turns it into indented
 * text. Both builders set type "paper" and derive the Java major from the Minecraft version.
 */
#include "gameservers/minecraft/server_manifest.h"

#include "core/text.h"
#include "gameservers/minecraft/java_requirement.h"
#include "gameservers/shared/atomic_json_file.h"

namespace tarnwick {

namespace {

std::vector<std::string> worldFolders(const std::string& levelName) {
    std::string level = text::trim(levelName);
    // A blank level name falls back to "world". Example: "survival" gives "survival",
    // "survival_nether" and "survival_the_end".
    if (level.empty()) level = "world";
    return {level, level + "_nether", level + "_the_end"};
}

}  // namespace

MinecraftServerManifest managedMinecraftServerManifest(const MinecraftServer& server, const std::string& now) {
    MinecraftServerManifest manifest;
    manifest.Type = "paper";
    manifest.MinecraftVersion = server.MinecraftVersion;
    manifest.PaperBuild = server.PaperBuild;
    manifest.JavaVersion = requiredJavaMajor(server.MinecraftVersion);
    manifest.MemoryMB = server.MemoryMB;
    manifest.Worlds = worldFolders(server.LevelName);
    manifest.Plugins = server.InstalledPlugins;
    manifest.Source.Type = "managed-server";
    manifest.UpdatedAt = now;
    return manifest;
}

MinecraftServerManifest standaloneWorldServerManifest(const std::string& minecraftVersion, const MinecraftWorld& world,
                                                      const std::string& now) {
    MinecraftServerManifest manifest;
    manifest.Type = "paper";
    // The version is trimmed before the Java lookup, so padded input maps to the same Java major
    // as the stored version.
    manifest.MinecraftVersion = text::trim(minecraftVersion);
    manifest.JavaVersion = requiredJavaMajor(manifest.MinecraftVersion);
    // A standalone world gets fixed folder names, while the managed builder derives its names from
    // LevelName. No Paper build or memory is set here, so those fields keep their defaults.
    manifest.Worlds = {"world", "world_nether", "world_the_end"};
    manifest.Source = {"minecraft-world", world.ID, world.Name, world.DataVersion};
    manifest.UpdatedAt = now;
    return manifest;
}

Status writeMinecraftServerManifest(const std::filesystem::path& folder, const MinecraftServerManifest& manifest) {
    return writeJSONAtomic(folder / kServerManifestFileName, encodeRecord(manifest), std::filesystem::perms(0755));
}

std::string marshalMinecraftServerManifest(const MinecraftServerManifest& manifest) {
    return dumpIndented(encodeRecord(manifest));
}

}  // namespace tarnwick
