#include "gamedetect/game_status.h"

namespace tarnwick {

OrderedJson toJson(const GameStatusEvent& event) {
    OrderedJson out;
    out["isRunning"] = event.IsRunning;
    if (!event.GameName.empty()) out["gameName"] = event.GameName;
    if (!event.GameID.empty()) out["gameId"] = event.GameID;
    if (!event.DetectedHost.empty()) out["detectedHost"] = event.DetectedHost;
    out["detectedPort"] = event.DetectedPort;
    out["protocol"] = event.Protocol;
    if (event.PID != 0) out["pid"] = event.PID;
    if (!event.ProcessName.empty()) out["processName"] = event.ProcessName;
    if (!event.WorkingDir.empty()) out["workingDir"] = event.WorkingDir;
    if (!event.AdditionalPorts.empty()) {
        OrderedJson ports = OrderedJson::array();
        for (const auto& p : event.AdditionalPorts) {
            ports.push_back({{"label", p.Label}, {"protocol", p.Protocol}, {"host", p.Host}, {"port", p.Port}});
        }
        out["additionalPorts"] = std::move(ports);
    }
    return out;
}

std::vector<GameStatusPort> gameStatusPortsToEventPorts(const std::vector<ProcessPort>& ports) {
    std::vector<GameStatusPort> out;
    out.reserve(ports.size());
    for (const auto& p : ports) out.push_back({p.Label, p.Protocol, p.Host, p.Port});
    return out;
}

GameStatusEvent gameStatusToEvent(const GameStatus& status) {
    GameStatusEvent event;
    event.IsRunning = status.IsRunning;
    event.DetectedHost = status.DetectedHost;
    event.DetectedPort = status.DetectedPort;
    event.Protocol = status.Protocol;
    event.AdditionalPorts = gameStatusPortsToEventPorts(status.AdditionalPorts);
    if (status.Game) {
        event.GameName = status.Game->Name;
        event.GameID = status.Game->ID;
    }
    if (status.Process) {
        event.PID = status.Process->PID;
        event.ProcessName = status.Process->Name;
        event.WorkingDir = status.Process->WorkingDir;
    }
    return event;
}

}  // namespace tarnwick
