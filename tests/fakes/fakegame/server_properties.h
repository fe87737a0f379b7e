#pragma once
// A Minecraft server takes its address and port from server.properties in its working folder; so does the
// fakegame started as `java`, for a client that writes that file before it starts the server.

#include "scenario.h"

#include <filesystem>
#include <map>
#include <string>

namespace fakegame {

// The keys and values of a Java properties file (`key=value`, `key: value`, `#` and `!` comments).
std::map<std::string, std::string> readProperties(const std::filesystem::path& file);

// When `folder` holds a server.properties, the game listener binds its `server-ip` (blank: every address) and
// `server-port` (absent: 25565), and its status shows the file's `motd` and `max-players`. Throws on a port that
// is not a number.
void applyServerProperties(Scenario& scenario, const std::filesystem::path& folder);

}  // namespace fakegame
