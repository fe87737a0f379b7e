#pragma once
// Where the user's single-player worlds are: the official launcher's saves folder and the saves folders of the
// instances of the common Linux launchers.

#include "core/environment.h"

#include <filesystem>
#include <vector>

namespace tarnwick {

// ~/.minecraft/saves; the official launcher's Flatpak; and <instance>/.minecraft/saves and
// <instance>/minecraft/saves of every instance of Prism Launcher ($XDG_DATA_HOME/PrismLauncher and its Flatpak)
// and MultiMC ($XDG_DATA_HOME/multimc). Folders that do not exist are listed too; discovery skips them. Nothing
// is listed without a home folder.
std::vector<std::filesystem::path> minecraftSavesFolders(const EnvLookup& env);

}  // namespace tarnwick
