#pragma once
// Where local servers live. Without a folder chosen by the user, Minecraft servers are in
// $XDG_DATA_HOME/tarnwick/servers; with one, in <chosen>/minecraft, and the other game servers in
// <chosen>/game-servers. Java runtimes sit beside the Minecraft root, in <parent of root>/java.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnwick {

// <data folder>/servers, where `dataFolder` is the client's own data folder ($XDG_DATA_HOME/tarnwick).
std::filesystem::path defaultMinecraftRoot(const std::filesystem::path& dataFolder);

// The Minecraft root for the user's servers folder setting: <folder, cleaned>/minecraft, or the default root when
// the setting is blank.
std::filesystem::path minecraftRootFor(std::string_view serversFolder, const std::filesystem::path& defaultRoot);

// The other game servers' root for the setting: <folder, cleaned>/game-servers; none when the setting is blank (that
// store then keeps its own default).
std::optional<std::filesystem::path> managedGameServersRootFor(std::string_view serversFolder);

// The servers folder shown to the user: the setting, or the parent of the default Minecraft root.
std::filesystem::path gameServersBaseFolder(std::string_view serversFolder, const std::filesystem::path& defaultRoot);

// <parent of root>/java/temurin-<major>-linux-<architecture>: one downloaded runtime per Java major.
std::filesystem::path javaRuntimeFolder(const std::filesystem::path& minecraftRoot, int javaMajor,
                                        std::string_view architecture = "x64");

}  // namespace tarnwick
