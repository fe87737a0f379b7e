#pragma once
// What quick connect exposes of the selected game: a manual custom profile's ports, else the running game's
// detected endpoint (with its additional ports, or an automatic profile's ports, where there are some).

#include "connection/game_source.h"
#include "connection/quickconnect_targets.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct GameQuickConnectTargets {
    std::vector<QuickConnectTarget> targets;
    // One detected endpoint without a requested public port: the single-port token rules apply.
    bool single = false;
};

// "game is not running" when neither a manual profile nor a running game gives anything to expose.
Result<GameQuickConnectTargets> quickConnectTargetsForGame(const std::string& gameID,
                                                           const std::optional<GameStatusEvent>& status,
                                                           const std::optional<CustomForwardProfile>& profile,
                                                           const std::optional<GameDefaults>& defaults);

// The voice-chat port among an external Minecraft server's detected ports: UDP, and 24454 or labelled as voice.
std::optional<int> externalVoiceChatPort(const GameStatusEvent& status);

// One target per profile port: the port's protocol, else the profile's, else TCP; the port's host, else loopback.
std::vector<QuickConnectTarget> customProfileQuickConnectTargets(const CustomForwardProfile& profile);
// An automatic profile's targets follow what detection found: its host and process, and its port for the first.
std::vector<QuickConnectTarget> customAutoProfileQuickConnectTargets(const CustomForwardProfile& profile,
                                                                     const GameStatusEvent& status);

}  // namespace tarnwick
