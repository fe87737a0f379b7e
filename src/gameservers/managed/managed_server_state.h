#pragma once
// The managed servers' one state file, "state.json" in their root folder: every record, written whole after each
// change. Loading leaves out what only meant something while the last client ran (forwarding); finding the
// processes again is the runner's.

#include "core/result.h"
#include "gameservers/managed/managed_server_records.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tarnwick {

inline constexpr const char* kManagedStateFile = "state.json";

struct ManagedServerState {
    std::map<std::string, CounterStrikeServer> counterStrike;  // by game id: "cs16", "cs2"
    std::optional<RustServer> rust;
    std::optional<ValheimServer> valheim;
    std::map<std::string, TerrariaServer> terraria;  // by server id

    bool operator==(const ManagedServerState&) const = default;
};

OrderedJson encodeManagedServerState(const ManagedServerState& state);
// An object as the file holds it; a Valheim record written before "checkUpdatesOnStart" existed checks for updates.
Result<ManagedServerState> decodeManagedServerState(const Json& file);

// A missing file is an empty state; a file that cannot be read or decoded is an error (and stays as it is).
Result<ManagedServerState> loadManagedServerState(const std::filesystem::path& root);
Status saveManagedServerState(const std::filesystem::path& root, const ManagedServerState& state);

}  // namespace tarnwick
