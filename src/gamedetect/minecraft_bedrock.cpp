/*
 * Recognises Minecraft Bedrock servers by process name and UDP port, and derives the Bedrock game
 * record from the Minecraft one. The same port score also picks the Geyser port of a Java server.
 */
#include "gamedetect/minecraft_bedrock.h"

#include "core/text.h"
#include "gamedetect/endpoint_detection.h"

#include <array>

namespace tarnwick {

bool isMinecraftBedrockProcessName(std::string_view name) {
    static constexpr std::array<std::string_view, 4> names = {"minecraft.windows.exe", "minecraft.windows",
                                                              "bedrock_server.exe", "bedrock_server"};
    // The name is trimmed and lower-cased first, so " Bedrock_Server.EXE" matches the lower-case
    // table.
    std::string lower = text::toLower(text::trim(name));
    for (auto candidate : names) {
        if (lower == candidate) return true;
    }
    return false;
}

int minecraftBedrockPortScore(int port) {
    if (port == 19132) return 100;
    if (port == 19133) return 90;
    if (port >= 19130 && port <= 19140) return 70;
    return 0;
}

std::optional<DetectedEndpoint> findMinecraftBedrockEndpoint(const std::vector<ProcessSocket>& sockets, int pid) {
    const ProcessSocket* best = nullptr;
    int bestScore = 0;
    for (const auto& socket : sockets) {
        // Sockets with owner 0 are accepted as well as the process's own. A score must beat the
        // best so far, so a port outside 19130-19140 is never chosen and the first of equals
        // stays.
        if (socket.type != kSocketUdp || (socket.ownerPid != pid && socket.ownerPid != 0)) continue;
        int score = minecraftBedrockPortScore(socket.localPort);
        if (score > bestScore) {
            bestScore = score;
            best = &socket;
        }
    }
    if (!best) return std::nullopt;
    return DetectedEndpoint{normalizeDetectedHost(best->localAddress), best->localPort};
}

GameConfig minecraftBedrockVariant(const GameConfig& minecraft) {
    // Everything else is copied, the id included, so a Bedrock server still reports as the
    // Minecraft game.
    GameConfig bedrock = minecraft;
    bedrock.Name = "Minecraft Bedrock";
    bedrock.Protocol = "udp";
    bedrock.DefaultPorts = {{19132, "udp"}, {19133, "udp"}};
    return bedrock;
}

}  // namespace tarnwick
