/*
 * Decides which local ports a Minecraft server exposes: its game port, plus UDP ports for the
 * Geyser and voice-chat plugins it has installed. It also drives each forwarding attempt through
 * the tracker. An attempt registers with beginAutoForward under the server's key and checks
 * autoForwardCurrent between slow steps. It ends through completeAutoForward or
 * finishAutoForwardAttempt, and undo closes the tunnel and gives back a new token when it fails.
 * Background attempts run on jthreads kept in tasks_, and outcomes land on the server's record
 * through SetPortForwardingStatus.
 */
#include "app/minecraft_forwarding.h"

#include "core/log.h"
#include "core/text.h"
#include "gameservers/minecraft/minecraft_server_manager.h"
#include "gameservers/minecraft/server_process.h"
#include "gameservers/minecraft/voice_chat_config.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Fixed local UDP port exposed when Geyser is installed, independent of the server's own game
// port.
constexpr int kGeyserPort = 19132;

// Trims and lower-cases, then turns underscores and spaces into hyphens, so "Simple_Voice Chat"
// becomes "simple-voice-chat".
std::string normalizedPluginText(std::string_view text) {
    std::string out = text::toLower(text::trim(text));
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '_' || c == ' '; }, '-');
    return out;
}

template <class Test>
bool anyPlugin(const MinecraftServer& server, Test test) {
    // A plugin matches when its project id, name or file name passes the test; a server with no
    // plugins gives false.
    return std::any_of(server.InstalledPlugins.begin(), server.InstalledPlugins.end(), [&](const InstalledPlugin& p) {
        return test(p.ProjectID) || test(p.Name) || test(p.FileName);
    });
}

}  // namespace

// Matches an exact "geyser" or any text containing "geyser-", such as "Geyser-Spigot.jar" lowered
// to "geyser-spigot.jar". Underscores and spaces are not normalised here, so "geyser_spigot" does
// not match.
bool pluginLooksLikeGeyser(std::string_view text) {
    std::string lower = text::toLower(text::trim(text));
    return lower == "geyser" || lower.find("geyser-") != std::string::npos;
}

// Compared after normalizedPluginText, so "voicechat-fabric.jar" matches through "voicechat-" and
// "Voice Chat" matches through "voice-chat".
bool pluginLooksLikeVoiceChat(std::string_view text) {
    std::string t = normalizedPluginText(text);
    return t == "9egkb6k1" || t == "simple-voice-chat" || t == "voicechat" ||
           t.find("simple-voice-chat") != std::string::npos || t.find("voicechat-") != std::string::npos ||
           t.find("voice-chat") != std::string::npos;
}

bool minecraftServerHasGeyserPlugin(const MinecraftServer& server) {
    return anyPlugin(server, [](const std::string& t) { return pluginLooksLikeGeyser(t); });
}

bool minecraftServerHasVoiceChatPlugin(const MinecraftServer& server) {
    return anyPlugin(server, [](const std::string& t) { return pluginLooksLikeVoiceChat(t); });
}

std::vector<QuickConnectTarget> minecraftServerForwardTargets(const MinecraftServer& server) {
    // The game's TCP port always comes first. The Geyser and voice-chat UDP targets are appended
    // only when those plugins are found, so a server with both gives three targets.
    std::vector<QuickConnectTarget> targets{{"127.0.0.1", server.Port, "tcp", "java", "", 0}};
    if (minecraftServerHasGeyserPlugin(server)) targets.push_back({"127.0.0.1", kGeyserPort, "udp", "java", "", 0});
    if (minecraftServerHasVoiceChatPlugin(server)) {
        targets.push_back({"127.0.0.1", kVoiceChatPort, "udp", "java", "", 0});
    }
    return targets;
}

std::optional<ManagedServerExposure> runningMinecraftServerExposure(MinecraftServerManager& store,
                                                                    MinecraftForwarding& forwarding) {
    for (const auto& server : store.GetServers()) {
        // Skips cloud-linked and cloud-only servers, servers that are not running, and ones
        // already stopping; the first remaining server in store order is the one exposed.
        if (server.cloudLinked() || server.CloudOnly || !server.Running || server.StartupStage == "stopping") continue;
        ManagedServerExposure exposure{server.ID, server.Port, minecraftServerForwardTargets(server), nullptr};
        // The server is captured by copy because the loop's reference ends with this function,
        // while store and forwarding are captured by reference and must outlive the callback. On a
        // voice-chat failure the record is left as it is and the error is returned.
        exposure.exposed = [&store, &forwarding, server](const QuickConnectResult& result) -> Status {
            if (auto voice = forwarding.configureVoiceChat(result, server); !voice) {
                logf("[MINECRAFT] Failed to configure Simple Voice Chat for {}: {}", server.ID, voice.errorText());
                return voice;
            }
            store.SetPortForwardingStatus(server.ID, true, result.ExternalAddress, "");
            return {};
        };
        return exposure;
    }
    return std::nullopt;
}

// For example, id "abc" gives "minecraft:abc", the same key isActive compares with the tracker's
// active key.
std::string minecraftForwardKey(std::string_view id) { return "minecraft:" + std::string(id); }

MinecraftForwarding::MinecraftForwarding(MinecraftForwardingParts parts) : parts_(std::move(parts)) {}

MinecraftForwarding::~MinecraftForwarding() {
    std::vector<Task> tasks;
    {
        std::lock_guard lock(tasksMu_);
        // Tasks are moved out under the lock and joined after it is released, when the local
        // vector is destroyed at the end of the destructor.
        tasks.swap(tasks_);
    }
    // Each jthread is asked to stop and joined as the list goes.
}

void MinecraftForwarding::spawn(std::function<void(std::stop_token)> work) {
    std::lock_guard lock(tasksMu_);
    // Attempts are few and short-lived; the ended ones are joined here so the list stays small.
    std::erase_if(tasks_, [](const Task& t) { return t.finished->load(); });
    // The flag is shared by the thread and its Task, so it lives as long as either one. It is set
    // only after work returns, so erase_if joins only threads that are done or about to return.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back(Task{std::jthread([work = std::move(work), finished](std::stop_token stop) {
                              work(stop);
                              finished->store(true);
                          }),
                          finished});
}

bool MinecraftForwarding::stillRunning(std::string_view id) const {
    // Reads the record fresh from the store, so a server removed in the meantime counts as not
    // running.
    auto server = parts_.store.GetServer(id);
    return server && server->Running;
}

void MinecraftForwarding::undo(const QuickConnectResult& result) {
    // Closes the tunnel. A token is revoked only when this attempt created it rather than reusing
    // one, and its id is positive.
    parts_.disconnect();
    if (!result.UsedExistingToken && result.TokenID > 0) parts_.revokeToken(result.TokenID);
}

void MinecraftForwarding::startForwarding(const MinecraftServer& server, const std::string& proxyID,
                                          bool forceNewToken) {
    // Copies of server and proxyID are captured because the caller's arguments may be gone when
    // the thread runs. this must outlive the thread, which the destructor's joining provides.
    spawn([this, server, proxyID, forceNewToken](std::stop_token stop) { run(server, proxyID, forceNewToken, stop); });
}

void MinecraftForwarding::run(MinecraftServer server, std::string proxyID, bool forceNewToken, std::stop_token stop) {
    const std::string key = minecraftForwardKey(server.ID);
    const auto attempt = parts_.tracker.beginAutoForward(key);
    // Finish reports the attempt's end to the tracker on every return path, success included. It
    // holds key by reference, which stays valid because key is declared before it.
    struct Finish {
        AutoForwardTracker& tracker;
        const std::string& key;
        std::uint64_t attempt;
        ~Finish() { tracker.finishAutoForwardAttempt(key, attempt); }
    } finish{parts_.tracker, key, attempt};

    auto ready = parts_.processes.waitUntilReady(server.ID, parts_.readyTimeout, stop);
    // After the possibly long wait, the attempt quits silently if it was stopped, if the server
    // went down, or if a newer attempt for the key began, leaving the record to whoever came
    // later.
    if (stop.stop_requested() || !stillRunning(server.ID) || !parts_.tracker.autoForwardCurrent(key, attempt)) return;
    if (!ready) {
        parts_.store.SetPortForwardingStatus(server.ID, false, "",
                                             "PORT_FORWARD_SERVER_NOT_READY: " + ready.errorText());
        return;
    }
    // A tunnel that is already open for another session is not taken over; the record carries the
    // code instead.
    if (parts_.tunnelActive()) {
        parts_.store.SetPortForwardingStatus(server.ID, false, "", "PORT_FORWARD_SESSION_ACTIVE");
        return;
    }
    auto result = parts_.quickConnect(proxyID, forceNewToken, minecraftServerForwardTargets(server));
    if (!result) {
        // A superseded attempt does not overwrite the record with its failure.
        if (!parts_.tracker.autoForwardCurrent(key, attempt)) return;
        logf("[MINECRAFT] Automatic port forwarding failed for {}: {}", server.ID, result.errorText());
        parts_.store.SetPortForwardingStatus(server.ID, false, "", "PORT_FORWARD_FAILED: " + result.errorText());
        return;
    }
    // The tunnel came up but is no longer wanted: it is closed and the record cleared without an
    // error text.
    if (!stillRunning(server.ID) || !parts_.tracker.autoForwardCurrent(key, attempt)) {
        parts_.disconnect();
        parts_.store.SetPortForwardingStatus(server.ID, false, "", "");
        return;
    }
    // A voice-chat failure undoes the tunnel and any new token, but keeps the external address on
    // the record next to the error.
    if (auto voice = configureVoiceChat(*result, server); !voice) {
        logf("[MINECRAFT] Failed to configure Simple Voice Chat for {}: {}", server.ID, voice.errorText());
        undo(*result);
        parts_.store.SetPortForwardingStatus(server.ID, false, result->ExternalAddress,
                                             "VOICE_CHAT_CONFIG_FAILED: " + voice.errorText());
        return;
    }
    parts_.store.SetPortForwardingStatus(server.ID, true, result->ExternalAddress, "");
    // completeAutoForward makes this attempt the active one. The server is checked once more
    // because it may have stopped since the record was updated; if so, the forwarding is cancelled
    // and torn down.
    if (parts_.tracker.completeAutoForward(key, attempt)) {
        if (!stillRunning(server.ID)) {
            parts_.tracker.cancelAutoForward(key);
            parts_.disconnect();
            parts_.store.SetPortForwardingStatus(server.ID, false, "", "");
        }
        return;
    }
    // Completion was refused, so a newer attempt owns the key; this attempt's tunnel is closed and
    // the record cleared.
    parts_.disconnect();
    parts_.store.SetPortForwardingStatus(server.ID, false, "", "");
}

Result<QuickConnectResult> MinecraftForwarding::prepare(const MinecraftServer& server) {
    // Runs on the caller's thread, with no step code reported on failure.
    return connectNow(server, nullptr);
}

Result<QuickConnectResult> MinecraftForwarding::connectNow(const MinecraftServer& server, std::string* failedStep) {
    if (parts_.tunnelActive()) return makeError("PORT_FORWARD_SESSION_ACTIVE");
    const std::string key = minecraftForwardKey(server.ID);
    // There is no Finish guard here, so the failure returns of the connect and voice-chat steps
    // call finishAutoForwardAttempt themselves.
    const auto attempt = parts_.tracker.beginAutoForward(key);
    // Always uses the "random" relay and does not force a new token.
    auto result = parts_.quickConnect("random", false, minecraftServerForwardTargets(server));
    if (!result) {
        parts_.tracker.finishAutoForwardAttempt(key, attempt);
        // The step code lets exposeNow prefix the error, as in "PORT_FORWARD_FAILED: <text>"; the
        // superseded case sets no step.
        if (failedStep) *failedStep = "PORT_FORWARD_FAILED";
        return result.error();
    }
    if (auto voice = configureVoiceChat(*result, server); !voice) {
        undo(*result);
        parts_.tracker.finishAutoForwardAttempt(key, attempt);
        if (failedStep) *failedStep = "VOICE_CHAT_CONFIG_FAILED";
        return voice.error();
    }
    if (!parts_.tracker.completeAutoForward(key, attempt)) {
        undo(*result);
        return makeError("automatic port forwarding was superseded");
    }
    return result;
}

void MinecraftForwarding::finishPrepared(const std::string& id, const QuickConnectResult& result) {
    spawn([this, id, result](std::stop_token stop) {
        // The tunnel is already up from prepare, so this thread only waits for the server and then
        // records the result's address.
        auto ready = parts_.processes.waitUntilReady(id, parts_.readyTimeout, stop);
        if (stop.stop_requested() || !stillRunning(id)) return;
        if (!ready) {
            parts_.store.SetPortForwardingStatus(id, false, "", "PORT_FORWARD_SERVER_NOT_READY: " + ready.errorText());
            return;
        }
        // The user may have disconnected, or another forwarding taken the tunnel, while the server started.
        if (!isActive(id)) {
            parts_.store.SetPortForwardingStatus(id, false, "", "");
            return;
        }
        parts_.store.SetPortForwardingStatus(id, true, result.ExternalAddress, "");
    });
}

bool MinecraftForwarding::isActive(std::string_view id) const {
    return parts_.tracker.activeKey() == minecraftForwardKey(id);
}

void StoppedServerRelay::setForwarding(MinecraftForwarding* forwarding) {
    std::lock_guard lock(mu_);
    forwarding_ = forwarding;
}

void StoppedServerRelay::emitEvent(std::string_view name, const Json& payload) {
    // Only status events whose stage is "stopped" end a forwarding, and they do so before the
    // event reaches the next sink.
    if (name == "minecraft-server:status" && payload.value("stage", std::string()) == "stopped") {
        std::lock_guard lock(mu_);
        // Holding mu_ during the call keeps setForwarding from clearing the pointer while
        // serverStopping runs; a missing serverId gives an empty id.
        if (forwarding_) forwarding_->serverStopping(payload.value("serverId", std::string()));
    }
    next_.emitEvent(name, payload);
}

void MinecraftForwarding::cleanupPrepared(const std::string& id, const std::optional<QuickConnectResult>& result) {
    // With a result, its tunnel and any new token are undone; without one, only the tunnel is
    // closed. An empty id skips the record update.
    parts_.tracker.cancelAutoForward(minecraftForwardKey(id));
    if (result) undo(*result);
    else parts_.disconnect();
    if (!id.empty()) parts_.store.SetPortForwardingStatus(id, false, "", "");
}

// The checks run in order, so a missing server reports MINECRAFT_SERVER_NOT_FOUND before any other
// code. On success the record is cleared and a background attempt starts with a forced new token.
Status MinecraftForwarding::retry(std::string_view id) {
    auto server = parts_.store.GetServer(id);
    if (!server) return makeError("MINECRAFT_SERVER_NOT_FOUND");
    if (server->cloudLinked()) return makeError("MINECRAFT_CLOUD_SERVER_PORT_FORWARD_MANAGED_REMOTELY");
    if (!server->Running) return makeError("MINECRAFT_SERVER_NOT_RUNNING");
    if (!server->AutoPortForward) return makeError("MINECRAFT_AUTO_PORT_FORWARD_DISABLED");
    if (parts_.tunnelActive()) return makeError("PORT_FORWARD_SESSION_ACTIVE");
    parts_.store.SetPortForwardingStatus(id, false, "", "");
    startForwarding(*server, "random", true);
    return {};
}

Result<QuickConnectResult> MinecraftForwarding::exposeNow(std::string_view id) {
    auto server = parts_.store.GetServer(id);
    if (!server) return makeError("MINECRAFT_SERVER_NOT_FOUND");
    // Requires Ready as well as Running, because this path does not wait for readiness.
    if (!server->Running || !server->Ready) return makeError("MINECRAFT_SERVER_NOT_RUNNING");
    std::string failedStep;
    auto result = connectNow(*server, &failedStep);
    if (!result) {
        // An error without a step, such as the superseded case, is returned as it is and the
        // record is left alone.
        if (failedStep.empty()) return result.error();
        std::string error = failedStep + ": " + result.errorText();
        parts_.store.SetPortForwardingStatus(id, false, "", error);
        return makeError(std::move(error));
    }
    parts_.store.SetPortForwardingStatus(id, true, result->ExternalAddress, "");
    return result;
}

void MinecraftForwarding::serverStopping(std::string_view id) {
    // The tracker's answer tells whether this key was active. A record still marked as forwarding
    // also triggers the teardown; otherwise the tunnel is left for whichever server owns it.
    bool wasActive = parts_.tracker.cancelAutoForward(minecraftForwardKey(id));
    auto server = parts_.store.GetServer(id);
    if (!wasActive && !(server && server->PortForwarding)) return;
    parts_.disconnect();
    parts_.store.SetPortForwardingStatus(id, false, "", "");
}

Status MinecraftForwarding::configureVoiceChat(const QuickConnectResult& result, const MinecraftServer& server) {
    // A server without the voice-chat plugin needs nothing and succeeds. Otherwise the first UDP
    // address whose client port is kVoiceChatPort supplies the public host and port, which are
    // written into the server directory's config, creating the config if it is absent.
    if (!minecraftServerHasVoiceChatPlugin(server)) return {};
    auto address = std::find_if(result.ExternalAddresses.begin(), result.ExternalAddresses.end(),
                                [](const QuickConnectAddress& a) {
                                    return text::equalsIgnoreCase(a.Protocol, "udp") && a.ClientPort == kVoiceChatPort;
                                });
    if (address == result.ExternalAddresses.end()) return makeError("voice chat UDP address not found");
    auto written = writeVoiceChatServerConfig(server.Directory, {kVoiceChatPort, address->Host, address->Port},
                                              {.createIfMissing = true, .search = false});
    if (!written) return written.error();
    return {};
}

}  // namespace tarnwick
