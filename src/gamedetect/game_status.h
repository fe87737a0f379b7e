#pragma once
// Whether a game's server runs and where: the detection service's answer (GameStatus) and the payload of
// "game:status" (GameStatusEvent), which the interface, the tray and quick connect read.

#include "core/records/record_mapping.h"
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

    static constexpr std::string_view kRecordName = "GameStatusPort";
    bool operator==(const GameStatusPort&) const = default;
};
template <class Map>
void mapRecord(Map& m, GameStatusPort& r) {
    m.text("label", r.Label);
    m.text("protocol", r.Protocol);
    m.text("host", r.Host);
    m.integer("port", r.Port);
}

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

    static constexpr std::string_view kRecordName = "GameStatusEvent";
    bool operator==(const GameStatusEvent&) const = default;
};
template <class Map>
void mapRecord(Map& m, GameStatusEvent& r) {
    m.flag("isRunning", r.IsRunning);
    m.text("gameName", r.GameName, Omit::WhenEmpty);
    m.text("gameId", r.GameID, Omit::WhenEmpty);
    m.text("detectedHost", r.DetectedHost, Omit::WhenEmpty);
    m.integer("detectedPort", r.DetectedPort);
    m.text("protocol", r.Protocol);
    m.integer("pid", r.PID, Omit::WhenEmpty);
    m.text("processName", r.ProcessName, Omit::WhenEmpty);
    m.text("workingDir", r.WorkingDir, Omit::WhenEmpty);
    m.list("additionalPorts", r.AdditionalPorts, Omit::WhenEmpty);
}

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
