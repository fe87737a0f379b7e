#pragma once
// The records a managed-servers root holds from the start (both Counter-Strike servers, Rust and Valheim) and what
// a loaded state file is made to say before the runner looks for the servers' processes.

#include "gameservers/managed/managed_server_state.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr const char* kRustExecutable = "RustDedicated";
inline constexpr const char* kValheimExecutable = "valheim_server.x86_64";

// The installation folder and programs are found later (the user's Steam library).
CounterStrikeServer defaultCounterStrikeServer(std::string_view gameID);
RustServer defaultRustServer(const std::filesystem::path& root);
// The password is the caller's: a setting, else a random one, never one every installation shares.
ValheimServer defaultValheimServer(const std::filesystem::path& root, std::string password);

// Ten letters and digits from the system's random source: a server password nobody else knows.
std::string randomServerPassword();

// Adds the missing default records and gives Rust an RCON port and password when it lacks them; true when anything
// changed (the caller saves).
bool ensureManagedServerDefaults(ManagedServerState& state, const std::filesystem::path& root,
                                 const std::string& valheimPassword);

// A state as loaded: no forwarding (no tunnel carries one yet) and no process until the runner finds it again;
// an empty Terraria engine is the vanilla server.
void resetLoadedManagedServers(ManagedServerState& state);

}  // namespace tarnwick
