#pragma once
// The game list of the interface: the enabled games of the database in display order, then the enabled custom
// profiles. A profile that shares a game's id takes that game's place in the list.

#include "core/records/record_mapping.h"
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

    static constexpr std::string_view kRecordName = "GameOption";
};
template <class Map>
void mapRecord(Map& m, GameOption& r) {
    m.text("id", r.ID);
    m.text("name", r.Name);
    m.flag("enabled", r.Enabled);
    m.integer("defaultPort", r.DefaultPort);
    m.text("protocol", r.Protocol);
    m.text("icon", r.Icon, Omit::WhenEmpty);
    m.text("notice", r.Notice, Omit::WhenEmpty);
    m.text("helpUrl", r.HelpURL, Omit::WhenEmpty);
    m.text("noticeUrl", r.NoticeURL, Omit::WhenEmpty);
    m.flag("custom", r.Custom, Omit::WhenEmpty);
    m.text("mode", r.Mode, Omit::WhenEmpty);
}

// `resolveWebURL` makes a path on the service's web site absolute and leaves absolute addresses alone.
std::vector<GameOption> buildGameOptions(const GamesDatabase& games, const std::vector<CustomForwardProfile>& profiles,
                                         const std::function<std::string(std::string_view)>& resolveWebURL);

}  // namespace tarnwick
