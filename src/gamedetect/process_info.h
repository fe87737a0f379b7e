#pragma once
// A game server process the scanner found, with the endpoint players reach it on and its further ports.

#include "core/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

struct ProcessPort {
    std::string Label;  // "Query", "Bedrock", "Voice Chat"
    std::string Protocol;
    std::string Host;
    int Port = 0;

    bool operator==(const ProcessPort&) const = default;
};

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
};

// An endpoint players reach a server on.
struct DetectedEndpoint {
    std::string Host;
    int Port = 0;
};

OrderedJson toJson(const ProcessPort& port);
OrderedJson toJson(const ProcessInfo& process);

}  // namespace tarnwick
