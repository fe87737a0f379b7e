#pragma once
// The game list of the interface: the enabled games of the database in display order, then the enabled custom
// profiles. A profile that shares a game's id takes that game's place in the list.

#include "core/json.h"
#include "gamedetect/custom_profile.h"
#include "gamedetect/games_database.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnwick {

struct GameOption {
    std::string ID;
    std::string Name;
    bool Enabled = true;
    int DefaultPort = 0;
    std::string Protocol;
    std::string Icon;
    std::string Notice;
    std::string HelpURL;    // absolute
    std::string NoticeURL;  // absolute
    bool Custom = false;
    std::string Mode;
};

OrderedJson toJson(const GameOption& option);

// `resolveWebURL` makes a path on the service's web site absolute and leaves absolute addresses alone.
std::vector<GameOption> buildGameOptions(const GamesDatabase& games, const std::vector<CustomForwardProfile>& profiles,
                                         const std::function<std::string(std::string_view)>& resolveWebURL);

}  // namespace tarnwick
