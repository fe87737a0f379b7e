/*
 * Reads, picks and applies the user's servers folder. The setting is stored as
 * GameServersDirectory, and the helpers it uses derive the Minecraft root and the other stores'
 * root from it. Applying refuses while a server runs, moves each store to its new root and only
 * then saves the setting.
 */
#include "gameservers/servers_folder.h"

#include "core/storage/servers_folder_setting.h"
#include "core/text.h"
#include "gameservers/minecraft/server_folders.h"

#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

Result<fs::path> GetGameServersDirectory(Storage& storage, const fs::path& defaultMinecraftRoot) {
    auto settings = storage.LoadUpdateSettings();
    if (!settings) return settings.error();
    // The shown folder is derived from the stored string, not read back from either store.
    return gameServersBaseFolder(settings->GameServersDirectory, defaultMinecraftRoot);
}

Result<fs::path> ChooseGameServersDirectory(std::string_view current, const fs::path& storedBase,
                                            const FolderPicker& picker) {
    if (!picker) return makeError("application is not ready");
    fs::path start = text::trim(current);
    if (start.empty()) start = storedBase;
    std::error_code ec;
    // A start that is not an existing folder is cleared, so the picker gets an empty path.
    if (!start.empty() && !fs::is_directory(start, ec)) start.clear();
    auto chosen = picker("Select server storage folder", start);
    if (!chosen) return chosen.error();
    // Cancel returns the start folder, which may be empty after the check above.
    if (!*chosen) return start;
    return **chosen;
}

Result<fs::path> ApplyGameServersDirectory(Storage& storage, std::string_view folder, const ServersFolderStores& stores) {
    auto settings = storage.LoadUpdateSettings();
    if (!settings) return settings.error();
    auto normalized = normalizeGameServersDirectory(folder);
    if (!normalized) return normalized.error();
    const fs::path minecraftRoot = minecraftRootFor(*normalized, stores.defaultMinecraftRoot);
    // Without a managed root, the managed store is moved to an empty path.
    const fs::path managedRoot = managedGameServersRootFor(*normalized).value_or(fs::path());

    if ((stores.minecraft && stores.minecraft->HasRunningServers()) ||
        (stores.managed && stores.managed->HasRunningServers())) {
        return makeError("stop running servers before changing the server folder");
    }
    if (stores.minecraft) {
        // Stores change before the setting is saved; if a later step fails, the stores moved so
        // far keep their new roots.
        if (auto changed = stores.minecraft->ChangeRoot(minecraftRoot); !changed) return changed.error();
    }
    if (stores.managed) {
        if (auto changed = stores.managed->ChangeRoot(managedRoot); !changed) return changed.error();
    }
    const std::string stored = *normalized;
    if (auto saved = storage.UpdateSettingsWith([&](UpdateSettings& s) { s.GameServersDirectory = stored; }); !saved) {
        return saved.error();
    }
    return gameServersBaseFolder(stored, stores.defaultMinecraftRoot);
}

}  // namespace tarnwick
