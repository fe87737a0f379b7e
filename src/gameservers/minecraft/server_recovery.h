#pragma once
// Finds a server's Java process that is still running from an earlier client run. Only a process that is
// unmistakably this server's is taken: a java image, a command line naming the server jar or Paper, the server's
// own folder as its working folder, and, when the record remembers the pid and its start, the same start.

#include "gameservers/minecraft/minecraft_server_records.h"
#include "platform/process_source.h"

#include <cstdint>
#include <optional>

namespace tarnwick {

struct RunningServerProcess {
    int pid = 0;
    std::int64_t startedAtMs = 0;  // milliseconds since the Unix epoch
    bool operator==(const RunningServerProcess&) const = default;
};

std::optional<RunningServerProcess> inspectMinecraftServerProcess(ProcessSource& processes, int pid,
                                                                  const MinecraftServer& server);

// The recorded pid first, then every process of the machine in the order listed.
std::optional<RunningServerProcess> findMinecraftServerProcess(ProcessSource& processes, const MinecraftServer& server);

}  // namespace tarnwick
