#pragma once
// The built-in games: Minecraft, Counter-Strike 2 and 1.6, Rust, Valheim and Terraria, each with the names of its
// server programs on Windows and on Linux, and what the interface shows for it.

#include "gamedetect/game_config.h"

#include <set>
#include <string>
#include <vector>

namespace tarnwick {

struct DefaultGames {
    std::vector<GameConfig> games;
    std::vector<GamePresentation> presentations;
    std::vector<std::string> displayOrder;
};

DefaultGames defaultGames();
// The ids of the built-in games; custom profiles may not take them.
std::set<std::string, std::less<>> builtInGameIDs();

}  // namespace tarnwick
