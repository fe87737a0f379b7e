/*
 * Builds the first records for the managed servers and normalises a state after it is loaded.
 * Every default starts stopped with automatic port forwarding on. The Rust and Valheim paths sit
 * under the given root, and each one's Installed flag reflects whether its executable file exists
 * at creation time. ensureManagedServerDefaults only adds missing records or repairs Rust's RCON
 * fields and never replaces an existing record; resetLoadedManagedServers clears the process and
 * forwarding status of every record.
 */
#include "gameservers/managed/managed_server_defaults.h"

#include "core/crypto/crypto.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// AutoPortForward is the one runtime field that acts as a setting; every other field keeps its
// default.
ManagedServerRuntime stoppedRuntime(bool autoPortForward) {
    ManagedServerRuntime runtime;
    runtime.AutoPortForward = autoPortForward;
    runtime.StartupStage = "stopped";
    return runtime;
}

// Leaves AutoPortForward alone, so the user's forwarding choice survives a reload.
void resetRuntime(ManagedServerRuntime& runtime) {
    runtime.PortForwarding = false;
    runtime.ExternalAddress.clear();
    runtime.PortForwardError.clear();
    runtime.Running = false;
    runtime.Ready = false;
    runtime.Recovered = false;
    runtime.StartupStage = "stopped";
    runtime.StartupProgress = 0;
    runtime.PID = 0;
    runtime.ProcessStartedAt = 0;
}

// False for a directory, a missing path or any filesystem error.
bool isFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

// Only "cs2" gets its own hostname and 10 players; any other ID, "cs16" included, gets the generic
// name and 16.
CounterStrikeServer defaultCounterStrikeServer(std::string_view gameID) {
    CounterStrikeServer server;
    server.GameID = std::string(gameID);
    server.Hostname = gameID == "cs2" ? "Tarnwick CS2 Server" : "Tarnwick CS Server";
    server.Port = 27015;
    server.MaxPlayers = gameID == "cs2" ? 10 : 16;
    server.RoundTime = 2;
    server.FreezeTime = 5;
    server.Runtime = stoppedRuntime(true);
    return server;
}

RustServer defaultRustServer(const fs::path& root) {
    RustServer server;
    server.GameDirectory = (root / "rust").string();
    server.Executable = (root / "rust" / kRustExecutable).string();
    server.Hostname = "Tarnwick Rust Server";
    server.Description = "Rust server created with Tarnwick";
    server.Identity = "tarnwick";
    server.Level = "Procedural Map";
    server.Seed = 12345;
    server.WorldSize = 3000;
    server.Port = 28015;
    server.QueryPort = 28016;
    server.RconPort = 28017;
    server.RconPassword = crypto::randomUuid();
    server.MaxPlayers = 10;
    server.Engine = "vanilla";
    server.Runtime = stoppedRuntime(true);
    // Checked once here; the flag is not updated later in this file.
    server.Installed = isFile(server.Executable);
    return server;
}

ValheimServer defaultValheimServer(const fs::path& root, std::string password) {
    ValheimServer server;
    server.GameDirectory = (root / "valheim").string();
    server.Executable = (root / "valheim" / kValheimExecutable).string();
    server.Hostname = "Tarnwick Valheim Server";
    server.WorldName = "TarnwickWorld";
    server.Password = std::move(password);
    server.Port = 2456;
    server.Public = true;
    server.CheckUpdatesOnStart = true;
    server.Runtime = stoppedRuntime(true);
    server.Installed = isFile(server.Executable);
    return server;
}

std::string randomServerPassword() {
    static constexpr std::string_view kAlphabet = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string bytes = crypto::randomBytes(10);
    std::string password;
    // Each of the 10 random bytes picks one of the alphabet's 56 characters by remainder: byte 200
    // gives index 32. The alphabet leaves out l, o, I, O, 0 and 1.
    for (unsigned char byte : bytes) password += kAlphabet[byte % kAlphabet.size()];
    return password;
}

bool ensureManagedServerDefaults(ManagedServerState& state, const fs::path& root, const std::string& valheimPassword) {
    bool changed = false;
    for (const char* gameID : {"cs16", "cs2"}) {
        // A record is added only when its ID is absent, so an edited record is never overwritten.
        if (state.counterStrike.count(gameID)) continue;
        state.counterStrike.emplace(gameID, defaultCounterStrikeServer(gameID));
        changed = true;
    }
    if (!state.rust) {
        state.rust = defaultRustServer(root);
        changed = true;
    } else {
        // A zero port marks a record saved without one, and it gets the default 28017.
        if (state.rust->RconPort == 0) {
            state.rust->RconPort = 28017;
            changed = true;
        }
        // Empty or whitespace-only passwords are treated as missing and replaced with a fresh
        // UUID.
        if (state.rust->RconPassword.find_first_not_of(" \t\r\n") == std::string::npos) {
            state.rust->RconPassword = crypto::randomUuid();
            changed = true;
        }
    }
    if (!state.valheim) {
        // An empty setting falls back to a random password, so no shared constant is ever used.
        state.valheim = defaultValheimServer(root, valheimPassword.empty() ? randomServerPassword() : valheimPassword);
        changed = true;
    }
    return changed;
}

void resetLoadedManagedServers(ManagedServerState& state) {
    for (auto& [id, server] : state.counterStrike) resetRuntime(server.Runtime);
    if (state.rust) {
        resetRuntime(state.rust->Runtime);
        state.rust->StartupMessage.clear();
    }
    if (state.valheim) {
        resetRuntime(state.valheim->Runtime);
        state.valheim->StartupMessage.clear();
    }
    for (auto& [id, server] : state.terraria) {
        resetRuntime(server.Runtime);
        server.StartupMessage.clear();
        // Only Terraria records get an engine default on load.
        if (server.Engine.empty()) server.Engine = "vanilla";
    }
}

}  // namespace tarnwick
