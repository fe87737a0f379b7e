#pragma once
// A game server process the scanner found, with the endpoint players reach it on and its further ports.

#include "core/records/record_mapping.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

struct ProcessPort {
    std::string Label;  // "Query", "Bedrock", "Voice Chat"
    std::string Protocol;
    std::string Host;
    int Port = 0;

    static constexpr std::string_view kRecordName = "ProcessPort";
    bool operator==(const ProcessPort&) const = default;
};
template <class Map>
void mapRecord(Map& m, ProcessPort& r) {
    m.text("label", r.Label);
    m.text("protocol", r.Protocol);
    m.text("host", r.Host);
    m.integer("port", r.Port);
}

struct ProcessInfo {
    int PID = 0;
    std::string Name;
    std::string CommandLine;
    std::string WorkingDir;  // Minecraft Java, Rust and Valheim only
    std::string DetectedHost;
    int DetectedPort = 0;
    std::string GameID;
    std::string GameName;
    std::vector<ProcessPort> AdditionalPorts;
    // Not part of the record's JSON: orders results the same way on every scan (older processes first).
    std::uint64_t StartTime = 0;

    static constexpr std::string_view kRecordName = "ProcessInfo";
};
// StartTime is not part of the record.
template <class Map>
void mapRecord(Map& m, ProcessInfo& r) {
    m.integer("pid", r.PID);
    m.text("name", r.Name);
    m.text("commandLine", r.CommandLine);
    m.text("workingDir", r.WorkingDir, Omit::WhenEmpty);
    m.text("detectedHost", r.DetectedHost);
    m.integer("detectedPort", r.DetectedPort);
    m.text("gameId", r.GameID);
    m.text("gameName", r.GameName);
    m.list("additionalPorts", r.AdditionalPorts, Omit::WhenEmpty);
}

// An endpoint players reach a server on.
struct DetectedEndpoint {
    std::string Host;
    int Port = 0;
};

}  // namespace tarnwick
