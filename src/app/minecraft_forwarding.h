#pragma once
// Exposes a local Minecraft server through the tunnel: once it is ready when it starts with automatic forwarding,
// on the user's retry, and before the start when its voice-chat plugin must read the public address first. Each
// attempt runs in the background and records its outcome on the server's record (the address, or an error with an
// upper-case code); only the newest attempt per server counts, and a stale one undoes what it connected.

#include "connection/game_source.h"
#include "connection/quickconnect_targets.h"
#include "core/events.h"
#include "core/result.h"
#include "gamedetect/auto_forward_tracker.h"
#include "gameservers/minecraft/minecraft_server_records.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnwick {

class MinecraftForwarding;
class MinecraftServerManager;
class MinecraftServerProcesses;

// Whether an installed plugin is Geyser (Bedrock players) or the voice-chat plugin: by project id, name or file.
bool pluginLooksLikeGeyser(std::string_view text);
bool pluginLooksLikeVoiceChat(std::string_view text);
bool minecraftServerHasGeyserPlugin(const MinecraftServer& server);
bool minecraftServerHasVoiceChatPlugin(const MinecraftServer& server);

// The game port, and UDP 19132 with Geyser and UDP 24454 with the voice-chat plugin.
std::vector<QuickConnectTarget> minecraftServerForwardTargets(const MinecraftServer& server);

// What quick connect exposes while a local Minecraft server runs: the first in the list that runs and is not
// stopping (nor a cloud server's), and, once exposed, its voice-chat address and its record's forwarding state.
std::optional<ManagedServerExposure> runningMinecraftServerExposure(MinecraftServerManager& store,
                                                                    MinecraftForwarding& forwarding);

// The key the attempts of one server are tracked under.
std::string minecraftForwardKey(std::string_view id);

// What forwarding needs of the connection.
struct MinecraftForwardingParts {
    MinecraftServerManager& store;
    MinecraftServerProcesses& processes;
    AutoForwardTracker& tracker;
    std::function<bool()> tunnelActive;
    // Empties the forward set and exposes the targets (relay choice, forced new token).
    std::function<Result<QuickConnectResult>(const std::string& proxyID, bool forceNewToken,
                                             std::vector<QuickConnectTarget> targets)>
        quickConnect;
    // Closes the tunnel and empties the forward set.
    std::function<void()> disconnect;
    // Gives back a token an attempt made.
    std::function<void(std::int64_t tokenID)> revokeToken;
    std::chrono::milliseconds readyTimeout{600'000};
};

// Passes the servers' events on and, for every server that ends (stopped, crashed, "stop" typed in its console, a
// recovered process gone), ends its forwarding first, so that no tunnel stays up for a server that is gone.
class StoppedServerRelay final : public EventSink {
public:
    explicit StoppedServerRelay(EventSink& next) : next_(next) {}
    // Set once the forwarding exists; cleared before it goes, since server threads outlive it.
    void setForwarding(MinecraftForwarding* forwarding);
    void emitEvent(std::string_view name, const Json& payload) override;

private:
    EventSink& next_;
    // Recursive: ending a forwarding sends the server's status again, through this relay.
    std::recursive_mutex mu_;
    MinecraftForwarding* forwarding_ = nullptr;
};

class MinecraftForwarding {
public:
    explicit MinecraftForwarding(MinecraftForwardingParts parts);
    // Ends every attempt still running; their outcome is dropped.
    ~MinecraftForwarding();
    MinecraftForwarding(const MinecraftForwarding&) = delete;
    MinecraftForwarding& operator=(const MinecraftForwarding&) = delete;

    // The background attempt for a started server.
    void startForwarding(const MinecraftServer& server, const std::string& proxyID = "random",
                         bool forceNewToken = false);
    // Forwards before the start (the voice-chat configuration must be in place when the server reads it).
    Result<QuickConnectResult> prepare(const MinecraftServer& server);
    // After a prepared start: waits for readiness and records the address.
    void finishPrepared(const std::string& id, const QuickConnectResult& result);
    // Undoes a prepared forwarding when the start failed.
    void cleanupPrepared(const std::string& id, const std::optional<QuickConnectResult>& result);
    // The user's retry: refused with an upper-case code when it cannot work now.
    Status retry(std::string_view id);
    // Exposes a ready server now, on the caller's thread (the command line's start with exposure).
    Result<QuickConnectResult> exposeNow(std::string_view id);
    // A server stops: its attempt ends, and its forwarding when it had one.
    void serverStopping(std::string_view id);
    // The voice-chat configuration of a server from a forwarding's public UDP address.
    Status configureVoiceChat(const QuickConnectResult& result, const MinecraftServer& server);
    // Whether the tunnel is this server's forwarding (a disconnect or another server's forwarding ends that).
    bool isActive(std::string_view id) const;

private:
    void run(MinecraftServer server, std::string proxyID, bool forceNewToken, std::stop_token stop);
    // Exposes the server now and writes its voice-chat address; the attempt becomes the active forwarding. On a
    // failure of the exposure or of the voice-chat step `failedStep` (when given) names it by its code.
    Result<QuickConnectResult> connectNow(const MinecraftServer& server, std::string* failedStep);
    bool stillRunning(std::string_view id) const;
    void undo(const QuickConnectResult& result);
    void spawn(std::function<void(std::stop_token)> work);

    MinecraftForwardingParts parts_;
    struct Task {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex tasksMu_;
    std::vector<Task> tasks_;
};

}  // namespace tarnwick
