/*
 * Turns the user's servers-folder setting into the folders for Minecraft servers, other game
 * servers and Java runtimes. A blank or whitespace-only setting falls back to the default root;
 * any other setting is trimmed and lexically normalised before a subfolder name is added.
 */
#include "gameservers/minecraft/server_folders.h"

#include "core/text.h"

#include <string>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// "/srv/games/./x/.." and "/srv/games/" are both "/srv/games".
fs::path cleaned(std::string_view folder) {
    fs::path path = fs::path(text::trim(folder)).lexically_normal();
    // After normalising, a trailing separator leaves an empty filename, so dropping it makes
    // "/srv/games/" equal "/srv/games". A bare root such as "/" has no relative path and is kept
    // as it is.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

}  // namespace

fs::path defaultMinecraftRoot(const fs::path& dataFolder) { return dataFolder / "servers"; }

fs::path minecraftRootFor(std::string_view serversFolder, const fs::path& defaultRoot) {
    if (text::trim(serversFolder).empty()) return defaultRoot;
    return cleaned(serversFolder) / "minecraft";
}

std::optional<fs::path> managedGameServersRootFor(std::string_view serversFolder) {
    if (text::trim(serversFolder).empty()) return std::nullopt;
    return cleaned(serversFolder) / "game-servers";
}

fs::path gameServersBaseFolder(std::string_view serversFolder, const fs::path& defaultRoot) {
    if (text::trim(serversFolder).empty()) return defaultRoot.parent_path();
    return cleaned(serversFolder);
}

// Example: root "/data/minecraft" and major 21 give "/data/java/temurin-21-linux-x64".
fs::path javaRuntimeFolder(const fs::path& minecraftRoot, int javaMajor, std::string_view architecture) {
    return minecraftRoot.parent_path() / "java" /
           ("temurin-" + std::to_string(javaMajor) + "-linux-" + std::string(architecture));
}

}  // namespace tarnwick
