#pragma once
// The query ports that Rust and Valheim servers open beside their game port.

#include "gamedetect/process_info.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A "+NAME VALUE" or "+NAME=VALUE" convar of the command line (name case-insensitive), when in 1..65535.
std::optional<int> extractRustConvarPort(std::string_view commandLine, std::string_view name);
// "server.queryport", else one above the larger of the game port and "rcon.port".
std::vector<ProcessPort> findRustAdditionalPorts(std::string_view commandLine, const std::string& host, int port);
// Valheim answers queries on the port after its game port.
std::vector<ProcessPort> findValheimAdditionalPorts(const std::string& host, int port);

}  // namespace tarnwick
