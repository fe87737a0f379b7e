#pragma once
// The user's servers folder: shown, chosen with a folder picker, and switched for the Minecraft store and the
// other game servers' store together.

#include "core/result.h"
#include "core/storage/storage.h"
#include "gameservers/shared/server_root_owner.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Shows a folder picker with `title` at `start`: the chosen folder, std::nullopt when cancelled, or the picker's
// error.
using FolderPicker =
    std::function<Result<std::optional<std::filesystem::path>>(std::string_view title, const std::filesystem::path& start)>;

struct ServersFolderStores {
    ServerRootOwner* minecraft = nullptr;
    ServerRootOwner* managed = nullptr;  // the other game servers' store, when there is one
    std::filesystem::path defaultMinecraftRoot;
};

// The servers folder shown to the user, from the stored settings.
Result<std::filesystem::path> GetGameServersDirectory(Storage& storage, const std::filesystem::path& defaultMinecraftRoot);

// Lets the user pick a folder, starting at `current` (trimmed) or else `storedBase`, when that is an existing
// folder. Cancel gives back the start folder; nothing is stored. Without a picker (no window yet): "application is
// not ready".
Result<std::filesystem::path> ChooseGameServersDirectory(std::string_view current,
                                                         const std::filesystem::path& storedBase,
                                                         const FolderPicker& picker);

// Stores `folder` (blank: back to the defaults) as the servers folder and moves both stores to their roots below
// it. Refused while any server runs; the first error ends it. Returns the servers folder now shown.
Result<std::filesystem::path> ApplyGameServersDirectory(Storage& storage, std::string_view folder,
                                                        const ServersFolderStores& stores);

}  // namespace tarnwick
