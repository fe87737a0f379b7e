/*
 * Builds candidate saves folders from HOME and XDG_DATA_HOME, adding two candidates for each
 * instance folder found under a launcher's data folder; only those instance folders are read from
 * disk.
 */
#include "gameservers/minecraft/saves_folders.h"

#include <algorithm>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// The saves folders of a launcher's instances, in name order; a launcher that is not there adds none.
void addInstanceSaves(const fs::path& launcherData, std::vector<fs::path>& out) {
    std::error_code ec;
    std::vector<fs::path> instances;
    // Errors go to ec instead of being thrown; a missing instances folder ends the loop at once
    // and adds nothing.
    for (fs::directory_iterator it(launcherData / "instances", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) instances.push_back(it->path());
    }
    // Sorted because directory iteration order is unspecified, which keeps the list stable between
    // calls.
    std::sort(instances.begin(), instances.end());
    for (const auto& instance : instances) {
        out.push_back(instance / ".minecraft" / "saves");
        out.push_back(instance / "minecraft" / "saves");
    }
}

}  // namespace

std::vector<fs::path> minecraftSavesFolders(const EnvLookup& env) {
    const fs::path home = env("HOME");
    if (home.empty()) return {};
    fs::path dataHome = env("XDG_DATA_HOME");
    // A relative or unset XDG_DATA_HOME is ignored in favour of ~/.local/share.
    if (!dataHome.is_absolute()) dataHome = home / ".local" / "share";

    std::vector<fs::path> folders{home / ".minecraft" / "saves",
                                  home / ".var" / "app" / "com.mojang.Minecraft" / ".minecraft" / "saves"};
    addInstanceSaves(dataHome / "PrismLauncher", folders);
    addInstanceSaves(home / ".var" / "app" / "org.prismlauncher.PrismLauncher" / "data" / "PrismLauncher", folders);
    addInstanceSaves(dataHome / "multimc", folders);
    return folders;
}

}  // namespace tarnwick
