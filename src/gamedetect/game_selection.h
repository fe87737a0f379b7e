#pragma once
// The game the user selected and what game monitoring last reported of it, under one lock of their own: quick
// connect, the reconnection series and the client information read them while monitoring writes.

#include "gamedetect/game_status.h"

#include <optional>
#include <shared_mutex>
#include <string>

namespace tarnwick {

struct GameSelection {
    std::string selectedGameID;  // as selected; callers take "minecraft" for an empty one
    std::optional<GameStatusEvent> lastStatus;
    int lastAdditionalPortCount = 0;  // of the last running status that had additional ports
};

class SelectedGame {
public:
    GameSelection snapshot() const;
    // The selected id, "minecraft" when none.
    std::string id() const;
    void select(std::string id);
    // A game that goes away (a deleted profile) gives the selection back to Minecraft.
    void forget(std::string_view id);

    std::optional<GameStatusEvent> lastStatus() const;
    void setLastStatus(std::optional<GameStatusEvent> status);
    // A status from monitoring becomes the last one (a running one with additional ports sets how many the game
    // had). Keeps the status of the selected game; false (and nothing kept) for a status of another game, such as a
    // monitor's answer for the game selected before that arrives after the selection changed.
    bool report(const GameStatusEvent& status);

private:
    mutable std::shared_mutex mu_;
    std::string selectedID_ = "minecraft";
    std::optional<GameStatusEvent> lastStatus_;
    int lastAdditionalPortCount_ = 0;
};

}  // namespace tarnwick
