/*
 * Ranks Minecraft processes so that one server is reported when several run. Each process gets a
 * preference from its server.properties, command-line markers and port. selectMinecraftProcess
 * keeps the highest, taking the lower PID among equals, and minecraftStatusGameForProcess gives a
 * Bedrock process the Bedrock record.
 */
#include "gamedetect/minecraft_selection.h"

#include "core/file_io.h"
#include "core/text.h"
#include "gamedetect/minecraft_bedrock.h"
#include "gamedetect/minecraft_endpoint.h"

#include <charconv>

namespace tarnwick {

bool minecraftPropertiesMatch(const ProcessInfo& process) {
    std::string dir = text::trim(process.WorkingDir);
    // The folder gets the same blank and quote stripping that getServerPropertiesPorts applies.
    if (auto start = dir.find_first_not_of('"'); start != std::string::npos) {
        dir = dir.substr(start, dir.find_last_not_of('"') - start + 1);
    } else {
        dir.clear();
    }
    if (dir.empty()) return false;
    auto content = fileio::readFileIfExists(std::filesystem::path(dir) / "server.properties", fileio::kSmallFileLimit);
    if (!content || !*content) return false;
    // Only the first server-port line decides, and a value that is not exactly a number fails the
    // match. Without that key, the detected port must be the default 25565.
    for (const auto& [key, value] : serverPropertiesLines(**content)) {
        if (key != "server-port") continue;
        int port = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
        return error == std::errc{} && end == value.data() + value.size() && port == process.DetectedPort;
    }
    return process.DetectedPort == 25565;
}

int minecraftServerPreference(const ProcessInfo& process) {
    // A Bedrock program scores 0 whatever else it has, so any Java process with a positive score
    // beats it.
    if (isMinecraftBedrockProcessName(process.Name)) return 0;
    int preference = minecraftPropertiesMatch(process) ? 1000 : 0;
    std::string lower = text::toLower(process.CommandLine);
    // Each marker found adds 100. Example: "java -jar paper-x.jar nogui" on 25565 with a matching
    // server.properties scores 1000 + 100 + 100 + 100 = 1300. A client with --gameDir on 25565 and
    // no file scores 100 - 100 = 0.
    for (const char* marker :
         {"minecraft_server", "paper-", "spigot-", "fabric-server", "forgeserver", "net.minecraft.server", "nogui"}) {
        if (lower.find(marker) != std::string::npos) preference += 100;
    }
    if (process.DetectedPort == 25565) preference += 100;
    // A game client started with its own folders, not a server.
    if (lower.find("--gamedir") != std::string::npos || lower.find("--assetsdir") != std::string::npos) {
        preference -= 100;
    }
    return preference;
}

std::optional<ProcessInfo> selectMinecraftProcess(const std::vector<ProcessInfo>& processes) {
    if (processes.empty()) return std::nullopt;
    const ProcessInfo* chosen = &processes.front();
    int chosenPreference = minecraftServerPreference(*chosen);
    for (std::size_t i = 1; i < processes.size(); ++i) {
        int preference = minecraftServerPreference(processes[i]);
        // Ties go to the lower PID, so the choice does not depend on the order of the input.
        if (preference > chosenPreference || (preference == chosenPreference && processes[i].PID < chosen->PID)) {
            chosen = &processes[i];
            chosenPreference = preference;
        }
    }
    return *chosen;
}

GameConfig minecraftStatusGameForProcess(const GameConfig& game, const ProcessInfo& process) {
    if (isMinecraftBedrockProcessName(process.Name)) return minecraftBedrockVariant(game);
    return game;
}

}  // namespace tarnwick
