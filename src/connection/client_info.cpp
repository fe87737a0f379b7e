/*
 * Builds the key-value description that the tunnel sends to the relay. chooseClientPurpose picks
 * the purpose in priority order, and describeClient fills the GUI client's set from the forwards
 * and the game selection.
 */
#include "connection/client_info.h"

#include "core/build_settings.h"

#include <algorithm>

namespace tarnwick {

std::string chooseClientPurpose(const std::vector<std::string>& forwardProcessNames,
                                const std::optional<GameStatusEvent>& lastGameStatus,
                                const std::string& selectedGameID) {
    // Empty process names are dropped first, so {"", "java"} gives "java".
    std::vector<std::string> names;
    std::copy_if(forwardProcessNames.begin(), forwardProcessNames.end(), std::back_inserter(names),
                 [](const std::string& name) { return !name.empty(); });
    // One name, or several that differ: the first stands for the set.
    if (!names.empty()) return names.front();
    // The last game status counts only if that game is running and has a process name.
    if (lastGameStatus && lastGameStatus->IsRunning && !lastGameStatus->ProcessName.empty()) {
        return lastGameStatus->ProcessName;
    }
    if (!selectedGameID.empty()) return selectedGameID;
    return "custom";
}

std::map<std::string, std::string> describeClient(const SystemInfo& system, const std::vector<ForwardConfig>& forwards,
                                                  const GameSelection& selection) {
    std::vector<std::string> names;
    // Every forward's name is passed on, including empty ones, because chooseClientPurpose filters
    // them out.
    for (const auto& forward : forwards) names.push_back(forward.ProcessName);
    return {
        {"client_os", system.osName()},
        {"client_arch", system.arch()},
        {"client_version", build::AppVersion},
        {"client_type", "gui"},
        {"client_purpose", chooseClientPurpose(names, selection.lastStatus, selection.selectedGameID)},
        {"client_name", "Tarnwick Client"},
        {"client_os_version", system.osVersion()},
    };
}

}  // namespace tarnwick
