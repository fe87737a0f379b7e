#pragma once
// What a Minecraft server's console says about its start: the stage a log line marks, the line that best explains
// a failed start, and the cause word of a failed wait. Pure functions over text.

#include "core/result.h"
#include "gameservers/minecraft/minecraft_lifecycle_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct StartupStage {
    std::string Stage;
    double Progress = 0;
    bool Ready = false;
    bool operator==(const StartupStage&) const = default;
};

// The stage a console line marks (ready, generating_spawn, preparing_world, loading_plugins, loading_server, tested
// in that order), or nothing.
std::optional<StartupStage> startupStageFromLog(std::string_view line);

// The last line, from the end, that reads like the reason a start failed (an error, an exception, a port in use, the
// EULA), trimmed and cut to 500 characters; empty when none does.
std::string consoleFailureReason(const std::vector<MinecraftConsoleEntry>& entries);

// "timeout", "cancelled", "not_running" or "exited" for the error of a readiness wait; "unknown" without one.
std::string startupFailureCause(const std::optional<Error>& error, bool cancelled);

// "SERVER_STARTUP_FAILED:" and the failure's compact JSON.
std::string startupFailureText(const MinecraftStartupFailure& failure);

// The JVM's arguments for a heap of `memoryMB`: the initial heap at most 1 GiB.
std::vector<std::string> paperServerArguments(int memoryMB);

}  // namespace tarnwick
