/*
 * Custom forward profiles, where the profile store holds the record and game detection holds a
 * game for each enabled profile in autoDetect mode. Saving upserts the profile and then
 * re-registers its game. Deleting removes the profile, removes its game unless the id is reserved,
 * and clears it from the selection.
 */
#include "app/app.h"

#include "core/log.h"
#include "core/text.h"
#include "gamedetect/custom_profile_store.h"
#include "gamedetect/game_service.h"

namespace tarnwick {

void App::registerCustomProfile(const CustomForwardProfile& profile) {
    // Removing first means a profile changed to disabled or to another mode loses its game, while
    // an enabled autoDetect profile gets a fresh config instead of a second entry.
    games_->RemoveGame(profile.ID);
    if (profile.Enabled && profile.Mode == "autoDetect") games_->AddGame(customProfileToGameConfig(profile));
}

std::vector<CustomForwardProfile> App::GetCustomForwardProfiles() const { return profiles_->List(); }

Result<std::optional<CustomExecutableInfo>> App::ChooseCustomGameExecutable() {
    Shell* shell = ctx_.load();
    // The file picker fails here while ctx_ holds no Shell.
    if (!shell) return makeError("application context is not ready");
    OpenFileOptions options;
    options.title = "Choose game executable";
    // Linux servers are programs without an extension; Windows servers run here under compatibility layers.
    options.filters = {{"All files (*)", "*"}, {"Executable files (*.exe)", "*.exe"}};
    auto chosen = shell->chooseFile(options);
    if (!chosen) return chosen.error();
    std::string path = text::trim(*chosen);
    // A cancelled or blank pick yields an empty optional, not an error.
    if (path.empty()) return std::optional<CustomExecutableInfo>{};
    return std::optional<CustomExecutableInfo>{customExecutableInfo(path)};
}

Result<CustomForwardProfile> App::SaveCustomForwardProfile(const CustomForwardProfile& profile) {
    // This is checked before Upsert, because afterwards the profile would always exist. A blank id
    // counts as a new profile.
    bool existed = !text::trim(profile.ID).empty() && profiles_->Get(text::trim(profile.ID)).has_value();
    auto stored = profiles_->Upsert(profile);
    if (!stored) return stored.error();
    registerCustomProfile(*stored);
    logf("[APP] Custom profile {} {}", stored->ID, existed ? "updated" : "created");
    return stored;
}

Status App::DeleteCustomForwardProfile(std::string_view id) {
    std::string trimmed = text::trim(id);
    if (trimmed.empty()) return makeError("profile id is required");
    if (auto deleted = profiles_->Delete(trimmed); !deleted) return deleted;
    logf("[APP] Custom profile {} deleted", trimmed);
    // A profile that took a built-in id by hand never replaced the game; the game stays.
    if (!profiles_->isReservedID(trimmed)) games_->RemoveGame(trimmed);
    // The id is also cleared from the selection, whether or not its game was removed above.
    selection_.forget(trimmed);
    return {};
}

}  // namespace tarnwick
