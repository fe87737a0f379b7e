#pragma once
// servers.json, the index of the local Minecraft servers: a JSON array of records, indented by two spaces. Process
// state is never trusted from the file; what a load keeps and what a save leaves out is decided here.

#include "core/result.h"
#include "gameservers/minecraft/minecraft_server_records.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace tarnwick {

inline constexpr const char* kServerIndexFileName = "servers.json";

// The records in file order; a missing file is an empty list (std::nullopt tells it apart from an empty array).
// A read, JSON or record error is returned.
Result<std::optional<std::vector<MinecraftServer>>> readServerIndex(const std::filesystem::path& indexPath);

// A loaded record with the state of a run that has ended: not running, not ready, stage "stopped", not recovered
// and not exposed; "lastUsedAt" falls back to "updatedAt". A cloud-linked record then mirrors its cloud fields.
// The PID is left for the process recovery to confirm or clear.
void resetLoadedServerState(MinecraftServer& server);

// Running and ready as the cloud fields tell them, with the stage and progress that go with them.
void applyCloudServerState(MinecraftServer& server);

// Writes the records sorted by "createdAt" (ties by id) without what only holds for this run (recovered, exposure,
// forwarding error). The PID and process start time are kept: a later run recovers a server still running by them.
Status writeServerIndex(const std::filesystem::path& indexPath, std::vector<MinecraftServer> servers);

// Orders records as the index and the interface list them: "createdAt" ascending, ties by id.
void sortServersByCreation(std::vector<MinecraftServer>& servers);

}  // namespace tarnwick
