/*
 * Holds the selected game id and the last reported status behind one shared mutex, so readers take
 * a shared lock and writers an exclusive one.
 */
#include "gamedetect/game_selection.h"

#include <mutex>

namespace tarnwick {

GameSelection SelectedGame::snapshot() const {
    std::shared_lock lock(mu_);
    return GameSelection{selectedID_, lastStatus_, lastAdditionalPortCount_};
}

std::string SelectedGame::id() const {
    std::shared_lock lock(mu_);
    // Unlike snapshot(), which returns the stored id as it is.
    return selectedID_.empty() ? "minecraft" : selectedID_;
}

void SelectedGame::select(std::string id) {
    std::unique_lock lock(mu_);
    selectedID_ = std::move(id);
}

void SelectedGame::forget(std::string_view id) {
    std::unique_lock lock(mu_);
    // Only the currently selected id is reset; forgetting any other id changes nothing.
    if (selectedID_ == id) selectedID_ = "minecraft";
}

std::optional<GameStatusEvent> SelectedGame::lastStatus() const {
    std::shared_lock lock(mu_);
    return lastStatus_;
}

void SelectedGame::setLastStatus(std::optional<GameStatusEvent> status) {
    std::unique_lock lock(mu_);
    lastStatus_ = std::move(status);
}

bool SelectedGame::report(const GameStatusEvent& status) {
    std::unique_lock lock(mu_);
    // A status with an empty GameID is taken as belonging to the selected game.
    if (!status.GameID.empty() && status.GameID != selectedID_) return false;
    lastStatus_ = status;
    // A stopped status, or one without additional ports, leaves the earlier count in place.
    if (status.IsRunning && !status.AdditionalPorts.empty()) {
        lastAdditionalPortCount_ = static_cast<int>(status.AdditionalPorts.size());
    }
    return true;
}

}  // namespace tarnwick
