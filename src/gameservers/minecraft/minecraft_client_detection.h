#pragma once
// Whether the Minecraft game (not a server) runs on this machine: a world must not be copied or uploaded while
// the game may still write to it.

#include "core/result.h"
#include "platform/process_source.h"

#include <string_view>

namespace tarnwick {

// The rule on one process: a Java runtime ("java", "javaw", and their ".exe" names) whose command line is not a
// server's ("net.minecraft.server", "paper-", "server.jar", " nogui") and names the game's client
// ("net.minecraft.client.main", "--assetsdir", or both "--gamedir" and "--username"), all without regard to case.
bool isMinecraftClientProcess(std::string_view processName, std::string_view commandLine);

// The rule on a process of the table; a process whose name or command line cannot be read is not the game.
bool isMinecraftClientProcess(ProcessSource& processes, int pid);

// Whether any process is the game; a failed listing is an error.
Result<bool> isMinecraftClientRunning(ProcessSource& processes);

// Whether the process `pid` is the game (false when there is no such process); a pid of 0 or less asks about any
// process.
Result<bool> isMinecraftClientProcessRunning(ProcessSource& processes, int pid);

}  // namespace tarnwick
