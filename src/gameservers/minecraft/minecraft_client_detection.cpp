/*
 * Recognises the Minecraft game client among running processes by its lower-cased process name and
 * command line; the single-pid and whole-table checks all go through that one rule.
 */
#include "gameservers/minecraft/minecraft_client_detection.h"

#include "core/text.h"

namespace tarnwick {

namespace {
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }
}  // namespace

bool isMinecraftClientProcess(std::string_view processName, std::string_view commandLine) {
    const std::string name = text::toLower(processName);
    // Only these exact launcher names count, so a process started under any other name is never
    // taken for the game.
    if (name != "java" && name != "java.exe" && name != "javaw" && name != "javaw.exe") return false;
    const std::string command = text::toLower(commandLine);
    const bool server = contains(command, "net.minecraft.server") || contains(command, "paper-") ||
                        contains(command, "server.jar");
    // Server markers win over client markers, so a command line carrying both is not the game; "
    // nogui" needs its leading space to match.
    if (server || contains(command, " nogui")) return false;
    return contains(command, "net.minecraft.client.main") || contains(command, "--assetsdir") ||
           (contains(command, "--gamedir") && contains(command, "--username"));
}

bool isMinecraftClientProcess(ProcessSource& processes, int pid) {
    auto name = processes.processName(pid);
    if (!name) return false;
    auto command = processes.commandLine(pid);
    if (!command) return false;
    return isMinecraftClientProcess(*name, *command);
}

Result<bool> isMinecraftClientRunning(ProcessSource& processes) {
    auto pids = processes.listProcesses();
    if (!pids) return pids.error();
    for (int pid : *pids) {
        // Stops at the first match; a process that cannot be read is passed over, so only the
        // listing itself can fail.
        if (isMinecraftClientProcess(processes, pid)) return true;
    }
    return false;
}

Result<bool> isMinecraftClientProcessRunning(ProcessSource& processes, int pid) {
    if (pid <= 0) return isMinecraftClientRunning(processes);
    return isMinecraftClientProcess(processes, pid);
}

}  // namespace tarnwick
