/*
 * Converts a detection status into the event the interface reads, copying its host, port and
 * protocol and flattening the game and process records into plain fields.
 */
#include "gamedetect/game_status.h"

namespace tarnwick {

std::vector<GameStatusPort> gameStatusPortsToEventPorts(const std::vector<ProcessPort>& ports) {
    std::vector<GameStatusPort> out;
    out.reserve(ports.size());
    // Aggregate order is Label, Protocol, Host, Port, matching the fields of GameStatusPort.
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
    // Without a game or a process, the name, id, PID, process name and working directory stay
    // empty or zero, and the record mapping omits them.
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
