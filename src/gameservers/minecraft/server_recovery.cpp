/*
 * Decides whether a pid is this server's Java process still running from an earlier client run.
 * The cheap checks on process state and image name come before the command line and working
 * folder, and a mismatch at any step gives nullopt. The search tries the recorded pid first and
 * then scans every listed process.
 */
#include "gameservers/minecraft/server_recovery.h"

#include "core/text.h"

#include <array>
#include <filesystem>
#include <string_view>

namespace tarnwick {

namespace {

bool isJavaImage(std::string_view name) {
    // Trimmed and lowercased, then compared whole: "JAVA.EXE" matches, but a full path or "java17"
    // does not.
    const std::string lower = text::toLower(text::trim(name));
    constexpr std::array<std::string_view, 4> images = {"java", "javaw", "java.exe", "javaw.exe"};
    for (auto image : images) {
        if (lower == image) return true;
    }
    return false;
}

// Paths compared after cleaning; Linux paths keep their case.
bool sameFolder(const std::string& a, const std::string& b) {
    auto clean = [](const std::string& path) {
        std::string out = std::filesystem::path(path).lexically_normal().string();
        while (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    };
    // An empty path never matches, even another empty path.
    return !a.empty() && !b.empty() && clean(a) == clean(b);
}

}  // namespace

std::optional<RunningServerProcess> inspectMinecraftServerProcess(ProcessSource& processes, int pid,
                                                                  const MinecraftServer& server) {
    if (pid <= 0) return std::nullopt;
    auto stat = processes.processStat(pid);
    if (!stat || !stat->running) return std::nullopt;
    auto name = processes.processName(pid);
    if (!name || !isJavaImage(*name)) return std::nullopt;
    auto command = processes.commandLine(pid);
    if (!command) return std::nullopt;
    const std::string lower = text::toLower(*command);
    // The command line is lowercased before the search, so "Paper" and "SERVER.JAR" also match.
    if (lower.find("server.jar") == std::string::npos && lower.find("paper") == std::string::npos) return std::nullopt;
    auto folder = processes.workingDirectory(pid);
    if (!folder || !sameFolder(*folder, server.Directory)) return std::nullopt;
    if (stat->startedAtUnixMs <= 0) return std::nullopt;
    // Only applies when the record holds both this pid and its start time. A different start time
    // means a different process now has the pid.
    if (server.ProcessStartedAt > 0 && server.PID == pid && stat->startedAtUnixMs != server.ProcessStartedAt) {
        return std::nullopt;  // the pid was reused by another java
    }
    return RunningServerProcess{pid, stat->startedAtUnixMs};
}

std::optional<RunningServerProcess> findMinecraftServerProcess(ProcessSource& processes,
                                                               const MinecraftServer& server) {
    if (server.PID > 0) {
        if (auto found = inspectMinecraftServerProcess(processes, server.PID, server)) return found;
    }
    auto all = processes.listProcesses();
    if (!all) return std::nullopt;
    for (int pid : *all) {
        // The recorded pid was already inspected above.
        if (pid == server.PID) continue;
        if (auto found = inspectMinecraftServerProcess(processes, pid, server)) return found;
    }
    return std::nullopt;
}

}  // namespace tarnwick
