#pragma once
// Choosing one Minecraft server when several Minecraft processes run: a server whose server.properties names the
// port it was found on wins, then server programs over game clients; equal ones go to the lower process id.

#include "gamedetect/game_config.h"
#include "gamedetect/process_info.h"

#include <optional>
#include <vector>

namespace tarnwick {

bool minecraftPropertiesMatch(const ProcessInfo& process);
int minecraftServerPreference(const ProcessInfo& process);
std::optional<ProcessInfo> selectMinecraftProcess(const std::vector<ProcessInfo>& processes);
// The record a status reports for the chosen process: the Bedrock variant for a Bedrock server.
GameConfig minecraftStatusGameForProcess(const GameConfig& game, const ProcessInfo& process);

}  // namespace tarnwick
