#pragma once
// Whether the selected game's server runs and where: the payload of "game:status".

#include "core/json.h"

#include <string>
#include <vector>

namespace tarnwick {

struct GameStatusPort {
    std::string Label;
    std::string Protocol;
    std::string Host;
    int Port = 0;
};

struct GameStatusEvent {
    bool IsRunning = false;
    std::string GameName;
    std::string GameID;
    std::string DetectedHost;
    int DetectedPort = 0;
    std::string Protocol;
    int PID = 0;
    std::string ProcessName;
    std::string WorkingDir;
    std::vector<GameStatusPort> AdditionalPorts;
};

}  // namespace tarnwick
