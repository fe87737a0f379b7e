/*
 * Builds the interface's game list from the database's enabled games and then from the enabled
 * custom profiles, giving each entry a name, default port and protocol, with fallbacks where a
 * value is missing. Web links from the presentation are made absolute through the caller's
 * resolver. Custom entries are marked Custom and carry the profile's mode.
 */
#include "gamedetect/game_options.h"

#include "core/text.h"

#include <set>

namespace tarnwick {

std::vector<GameOption> buildGameOptions(const GamesDatabase& games, const std::vector<CustomForwardProfile>& profiles,
                                         const std::function<std::string(std::string_view)>& resolveWebURL) {
    // The transparent comparator lets contains() below look up a game's id without building a new
    // string.
    std::set<std::string, std::less<>> profileIDs;
    // Every profile's id is collected, enabled or not, so even a disabled profile hides the game
    // that shares its id.
    for (const auto& profile : profiles) profileIDs.insert(profile.ID);
    auto absolute = [&](const std::string& url) {
        // A blank or whitespace-only link stays empty, so the resolver is never asked to make a
        // path from nothing, and the record leaves the field out.
        return text::trim(url).empty() ? std::string() : resolveWebURL(url);
    };

    std::vector<GameOption> options;
    for (const auto& handle : games.GetAllGames()) {
        const GameConfig& game = handle->config;
        // A game hidden by a profile is skipped here; the profile's own entry is added by the loop
        // below, after all games.
        if (!game.Enabled || profileIDs.contains(game.ID)) continue;
        GameOption option;
        option.ID = game.ID;
        auto presentation = games.GetPresentation(game.ID);
        // Without a presentation or its name, the game's id is shown.
        option.Name = presentation && !presentation->Name.empty() ? presentation->Name : game.ID;
        // The first default port is used when it is non-zero, for example 25565; with an empty
        // list or a first port of 0, the port configuration's fallback port is used.
        option.DefaultPort = !game.DefaultPorts.empty() && game.DefaultPorts.front().Port != 0
                                 ? game.DefaultPorts.front().Port
                                 : game.Ports.FallbackPort;
        option.Protocol = game.Protocol;
        if (presentation) {
            option.Icon = presentation->Icon;
            option.Notice = presentation->Notice;
            option.HelpURL = absolute(presentation->HelpURL);
            option.NoticeURL = absolute(presentation->NoticeURL);
        }
        options.push_back(std::move(option));
    }
    for (const auto& profile : profiles) {
        if (!profile.Enabled) continue;
        GameOption option;
        option.ID = profile.ID;
        option.Name = profile.Name;
        // A profile without ports offers port 0.
        option.DefaultPort = profile.Ports.empty() ? 0 : profile.Ports.front().Port;
        // The main port's protocol, as it is forwarded; the profile's own is the default of its ports.
        if (!profile.Ports.empty()) option.Protocol = normalizeProtocol(profile.Ports.front().Protocol);
        if (option.Protocol.empty()) option.Protocol = normalizeProtocol(profile.Protocol);
        // Used only when neither the main port's nor the profile's protocol normalizes to a
        // non-empty value.
        if (option.Protocol.empty()) option.Protocol = "tcp";
        option.Icon = profile.Icon;
        option.Custom = true;
        option.Mode = profile.Mode;
        options.push_back(std::move(option));
    }
    return options;
}

}  // namespace tarnwick
