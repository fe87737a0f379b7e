/*
 * Builds the description of this client that is reported elsewhere: its system, architecture,
 * version and kind, plus a purpose taken from what the app forwards or runs. GetClientInfo reads
 * the forward ports, the last game status and the selected game under the shared lock.
 * chooseClientPurpose then picks the purpose from them.
 */
#include "app/app.h"
#include "core/build_settings.h"

#include <algorithm>

namespace tarnwick {

std::string chooseClientPurpose(const std::vector<std::string>& forwardProcessNames,
                                const std::optional<GameStatusEvent>& lastGameStatus,
                                const std::string& selectedGameID) {
    std::vector<std::string> names;
    // Empty process names are dropped first, so a port without a process name never wins over a
    // running game.
    std::copy_if(forwardProcessNames.begin(), forwardProcessNames.end(), std::back_inserter(names),
                 [](const std::string& name) { return !name.empty(); });
    // One name, or several that differ: the first stands for the set.
    if (!names.empty()) return names.front();
    if (lastGameStatus && lastGameStatus->IsRunning && !lastGameStatus->ProcessName.empty()) {
        return lastGameStatus->ProcessName;
    }
    // With no forward name, no running game that has a name, and no selected game (for example all
    // inputs empty), the purpose is "custom".
    if (!selectedGameID.empty()) return selectedGameID;
    return "custom";
}

std::vector<std::string> App::forwardProcessNames() const {
    std::vector<std::string> names;
    for (const auto& port : const_cast<PortManager&>(ports_).GetPorts()) names.push_back(port.ProcessName);
    return names;
}

std::map<std::string, std::string> App::GetClientInfo() const {
    std::string purpose;
    {
        std::shared_lock lock(mu_);
        purpose = chooseClientPurpose(forwardProcessNames(), lastGameStatus_, selectedGameID_);
    }
    return {
        {"client_os", env_.system->osName()},
        {"client_arch", env_.system->arch()},
        {"client_version", build::AppVersion},
        {"client_type", "gui"},
        {"client_purpose", purpose},
        {"client_name", "Tarnwick Client"},
        {"client_os_version", env_.system->osVersion()},
    };
}

}  // namespace tarnwick
