#pragma once
// What the tunnel tells the relay about this client (and the service shows in its session list).

#include "gamedetect/game_selection.h"
#include "platform/system_info.h"
#include "tunnel/forward_config.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// "client_purpose": the forward set's process name, else the running game's process, else the selected game,
// else "custom".
std::string chooseClientPurpose(const std::vector<std::string>& forwardProcessNames,
                                const std::optional<GameStatusEvent>& lastGameStatus,
                                const std::string& selectedGameID);

std::map<std::string, std::string> describeClient(const SystemInfo& system, const std::vector<ForwardConfig>& forwards,
                                                  const GameSelection& selection);

}  // namespace tarnwick
