#pragma once
// What the connection reads of game detection: the selected game and its last status, the custom profile that
// stands for a game, and a game definition's defaults.

#include "connection/quickconnect_targets.h"
#include "gamedetect/custom_profile.h"
#include "gamedetect/game_selection.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A game definition's protocol and first default port (0 without one), and the name the game list shows.
struct GameDefaults {
    std::string protocol;
    int port = 0;
    std::string name;
};

// A local server this client runs, which quick connect exposes in place of what detection found.
struct ManagedServerExposure {
    std::string id;
    int port = 0;
    std::vector<QuickConnectTarget> targets;
    // Once the targets are exposed (the voice-chat plugin must learn its public address); a failure undoes it all.
    std::function<Status(const QuickConnectResult&)> exposed;
};

class GameSource {
public:
    virtual ~GameSource() = default;
    virtual GameSelection selection() const = 0;
    // A profile that may stand for the game `id`: not one that took a built-in game's id by hand.
    virtual std::optional<CustomForwardProfile> customProfile(std::string_view id) const = 0;
    // Nothing for an unknown game.
    virtual std::optional<GameDefaults> defaults(std::string_view id) const = 0;
    // The running local server that stands for the game `id`, if any.
    virtual std::optional<ManagedServerExposure> runningManagedServer(std::string_view id) const = 0;
    // Points the voice-chat configuration in an external server's folder at `address`, its public UDP address;
    // true when a file changed, which the server reads only when it starts again.
    virtual Result<bool> configureExternalVoiceChat(const std::string& folder,
                                                    const QuickConnectAddress& address) const = 0;
};

}  // namespace tarnwick
