#pragma once
// Minecraft Bedrock servers: recognised by their program name and their UDP port near 19132, reported as the
// Bedrock variant of the Minecraft game.

#include "gamedetect/game_config.h"
#include "gamedetect/process_info.h"
#include "platform/process_source.h"

#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick {

// Blanks around the name and its case do not matter.
bool isMinecraftBedrockProcessName(std::string_view name);
// 19132 scores 100, 19133 90, the rest of 19130-19140 70, anything else 0.
int minecraftBedrockPortScore(int port);
// The UDP socket of the process with the best non-zero score (the first of equals).
std::optional<DetectedEndpoint> findMinecraftBedrockEndpoint(const std::vector<ProcessSocket>& sockets, int pid);
// The Minecraft record as a Bedrock server reports it: its name, UDP and the Bedrock ports.
GameConfig minecraftBedrockVariant(const GameConfig& minecraft);

}  // namespace tarnwick
