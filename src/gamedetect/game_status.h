#pragma once
// Whether a game's server runs and where: the detection service's answer (GameStatus) and the payload of
// "game:status" (GameStatusEvent), which the interface, the tray and quick connect read.

#include "core/json.h"
#include "gamedetect/game_config.h"
#include "gamedetect/process_info.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct GameStatusPort {
    std::string Label;
    std::string Protocol;
    std::string Host;
    int Port = 0;

    bool operator==(const GameStatusPort&) const = default;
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

    bool operator==(const GameStatusEvent&) const = default;
};

// {"isRunning", "gameName"?, "gameId"?, "detectedHost"?, "detectedPort", "protocol", "pid"?, "processName"?,
//  "workingDir"?, "additionalPorts"?}; members marked "?" are left out when empty or 0.
OrderedJson toJson(const GameStatusEvent& event);

struct GameStatus {
    bool IsRunning = false;
    std::optional<GameConfig> Game;  // the record reported (the Bedrock variant for a Bedrock server)
    std::optional<ProcessInfo> Process;
    std::string DetectedHost;
    int DetectedPort = 0;
    std::string Protocol;
    std::vector<ProcessPort> AdditionalPorts;
    std::string Error;
};

std::vector<GameStatusPort> gameStatusPortsToEventPorts(const std::vector<ProcessPort>& ports);
// What the interface is told; the error text stays in the log.
GameStatusEvent gameStatusToEvent(const GameStatus& status);

}  // namespace tarnwick
