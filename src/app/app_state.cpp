/*
 * Passes state and session reads to state_ and update-settings reads and writes to storage_.
 * SaveUpdateSettings refreshes the tray even when the save fails and returns the save's status.
 */
#include "app/app.h"
#include "core/log.h"

namespace tarnwick {

AppState App::GetState() const { return state_->GetState(); }

std::optional<SessionData> App::LoadSession() { return state_->LoadSession(); }

Result<UpdateSettings> App::GetUpdateSettings() {
    logf("[APP] GetUpdateSettings called");
    return storage_->LoadUpdateSettings();
}

Status App::SaveUpdateSettings(std::optional<UpdateSettings> settings) {
    logf("[APP] SaveUpdateSettings called");
    auto saved = storage_->saveUpdateSettings(std::move(settings), true);
    // The tray's texts follow the language setting.
    tray_.Refresh();
    return saved;
}

}  // namespace tarnwick
