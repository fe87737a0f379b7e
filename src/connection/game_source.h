#pragma once
// What the connection reads of game detection: the selected game and its last status, the custom profile that
// stands for a game, and a game definition's defaults.

#include "gamedetect/custom_profile.h"
#include "gamedetect/game_selection.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// A game definition's protocol and first default port (0 without one).
struct GameDefaults {
    std::string protocol;
    int port = 0;
};

class GameSource {
public:
    virtual ~GameSource() = default;
    virtual GameSelection selection() const = 0;
    // A profile that may stand for the game `id`: not one that took a built-in game's id by hand.
    virtual std::optional<CustomForwardProfile> customProfile(std::string_view id) const = 0;
    // Nothing for an unknown game.
    virtual std::optional<GameDefaults> defaults(std::string_view id) const = 0;
};

}  // namespace tarnwick
