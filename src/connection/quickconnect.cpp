/*
 * Runs quick connect. The public entry points take the timed serial_ lock and pick what to expose:
 * a managed server, a custom profile, or detected or default targets. All of them reach expose,
 * which chooses the relay and token, connects the tunnel, installs the forwards and stores the
 * session. A failure after a token is made gives the token back, and disconnects once a tunnel was
 * opened. A success is announced as "quickconnect:connected" only after the caller's own steps,
 * such as voice-chat setup, are done.
 */
#include "connection/quickconnect.h"

#include "connection/quickconnect_choice.h"
#include "connection/quickconnect_game_targets.h"
#include "connection/quickconnect_session.h"
#include "connection/quickconnect_tokens.h"
#include "core/log.h"
#include "core/text.h"

#include <algorithm>

namespace tarnwick {

Result<QuickConnectResult> QuickConnect::connectSelectedGame(const std::string& proxyID, bool forceNewToken,
                                                             bool allowRetry) {
    std::unique_lock serial(serial_, std::defer_lock);
    // A second caller waits up to quickConnectQueueWait (120 s by default) for the running call.
    // The QUICK_CONNECT_IN_PROGRESS prefix tells a busy queue apart from a failed connect. The
    // lock is held for the whole call, including any retry inside expose.
    if (!serial.try_lock_for(parts_.timing.quickConnectQueueWait)) {
        return makeError("QUICK_CONNECT_IN_PROGRESS: another quick connect is still running");
    }
    return exposeSelectedGame(proxyID, forceNewToken, allowRetry);
}

Result<QuickConnectResult> QuickConnect::connectTargets(const std::string& proxyID, bool forceNewToken, bool allowRetry,
                                                        std::vector<QuickConnectTarget> targets,
                                                        QuickConnectSubject subject) {
    std::unique_lock serial(serial_, std::defer_lock);
    if (!serial.try_lock_for(parts_.timing.quickConnectQueueWait)) {
        return makeError("QUICK_CONNECT_IN_PROGRESS: another quick connect is still running");
    }
    auto result = expose(proxyID, forceNewToken, allowRetry, std::move(targets), false, subject);
    if (result) announce(*result);
    return result;
}

Result<std::vector<QuickConnectProxyPing>> QuickConnect::relayPings() {
    return measureRelayPings(parts_.api, parts_.timing.probe, parts_.probe);
}

Result<QuickConnectResult> QuickConnect::exposeSelectedGame(const std::string& proxyID, bool forceNewToken,
                                                            bool allowRetry) {
    logf("[APP] QuickConnectMinecraftWithOptions called: proxyId={} forceNewToken={} allowRetry={}", proxyID,
         forceNewToken, allowRetry);
    if (!parts_.api.signedIn()) return makeError("not authenticated");
    auto selection = parts_.games.selection();
    // With no game selected, "minecraft" is the subject.
    std::string gameID = selection.selectedGameID.empty() ? "minecraft" : selection.selectedGameID;
    auto profile = parts_.games.customProfile(gameID);
    // An enabled manual profile takes priority over a running managed server, and it also
    // suppresses the external voice-chat setup below.
    const bool manualProfile = profile && profile->Enabled && profile->Mode == "manual";
    const QuickConnectSubject subject = selectedSubject(gameID, selection);
    if (!manualProfile) {
        if (auto managed = parts_.games.runningManagedServer(gameID)) {
            return exposeManagedServer(proxyID, forceNewToken, allowRetry, std::move(*managed), subject);
        }
    }
    auto found = quickConnectTargetsForGame(gameID, selection.lastStatus, profile, parts_.games.defaults(gameID));
    if (!found) return found.error();
    auto result = expose(proxyID, forceNewToken, allowRetry, std::move(found->targets), found->single, subject);
    if (!result) return result;
    // Voice-chat setup runs only for Minecraft and needs the last detected status, whose working
    // directory locates the server's files.
    if (!manualProfile && gameID == "minecraft" && selection.lastStatus) {
        configureExternalVoiceChat(*selection.lastStatus, *result);
    }
    announce(*result);
    return result;
}

QuickConnectSubject QuickConnect::selectedSubject(const std::string& gameID, const GameSelection& selection) const {
    QuickConnectSubject subject{gameID, ""};
    // The name comes from the custom profile, else from the game definition's list name, else from
    // the last status's game name. It stays empty if all three are empty.
    if (auto profile = parts_.games.customProfile(gameID)) subject.gameName = profile->Name;
    if (subject.gameName.empty()) {
        if (auto defaults = parts_.games.defaults(gameID)) subject.gameName = defaults->name;
    }
    if (subject.gameName.empty() && selection.lastStatus) subject.gameName = selection.lastStatus->GameName;
    return subject;
}

Result<QuickConnectResult> QuickConnect::exposeManagedServer(const std::string& proxyID, bool forceNewToken,
                                                             bool allowRetry, ManagedServerExposure managed,
                                                             const QuickConnectSubject& subject) {
    logf("[APP] QuickConnect: using managed Minecraft server {} on port {}", managed.id, managed.port);
    auto result = expose(proxyID, forceNewToken, allowRetry, std::move(managed.targets), false, subject);
    if (!result) return result;
    // The hook runs after the forwards are live because it needs the public address. Its failure
    // tears everything down, but the token is deleted only if this call created it, so a reused
    // token survives.
    if (managed.exposed) {
        if (auto configured = managed.exposed(*result); !configured) {
            (void)parts_.connection.disconnect();
            parts_.ports.ClearPorts();
            if (!result->UsedExistingToken) rollbackQuickConnectToken(parts_.api, result->TokenID);
            return wrapError("configure Simple Voice Chat", configured.error());
        }
    }
    announce(*result);
    return result;
}

// An external server whose voice-chat plugin was detected learns the public address of its voice port; a failure
// does not undo the exposure (the game itself is reachable), it is reported beside the address.
void QuickConnect::configureExternalVoiceChat(const GameStatusEvent& status, QuickConnectResult& result) {
    auto port = externalVoiceChatPort(status);
    // Nothing happens without a detected voice-chat port and a non-blank working directory.
    if (!port || text::trim(status.WorkingDir).empty()) return;
    auto address = std::find_if(result.ExternalAddresses.begin(), result.ExternalAddresses.end(),
                                [&](const QuickConnectAddress& a) {
                                    // Only a UDP address whose local port equals the voice-chat
                                    // port qualifies. For example, voice port 24454 matches an
                                    // entry with Protocol "UDP" and ClientPort 24454, because the
                                    // protocol comparison ignores case.
                                    return text::equalsIgnoreCase(a.Protocol, "udp") && a.ClientPort == *port;
                                });
    if (address == result.ExternalAddresses.end()) return;
    auto changed = parts_.games.configureExternalVoiceChat(status.WorkingDir, *address);
    if (!changed) {
        logf("[APP] QuickConnect: failed to configure external Simple Voice Chat: {}", changed.errorText());
        result.VoiceChatConfigError = changed.errorText();
        return;
    }
    // A true value means a file changed, so the server must restart to read it.
    result.VoiceChatRestartRequired = *changed;
}

void QuickConnect::announce(const QuickConnectResult& result) {
    // Without an attached interface the event is skipped, but the result is still returned.
    if (!parts_.events.attached()) return;
    parts_.events.emitEvent("quickconnect:connected", encodeForPage(result));
    logf("[APP] QuickConnect: Sent quickconnect:connected event to frontend");
}

Result<QuickConnectResult> QuickConnect::expose(const std::string& proxyID, bool forceNewToken, bool allowRetry,
                                                std::vector<QuickConnectTarget> requested, bool single,
                                                const QuickConnectSubject& subject) {
    if (!parts_.api.signedIn()) return makeError("not authenticated");
    auto normalized = normalizeQuickConnectTargets(std::move(requested));
    if (!normalized) return normalized.error();
    std::vector<QuickConnectTarget> targets = std::move(*normalized);

    RelayProbing probing{parts_.timing.probe, parts_.probe, parts_.random};
    // The choice carries the relay, the token, whether this call created the token, and each
    // target bound to its public server port.
    auto choice = chooseQuickConnectToken(parts_.api, probing, proxyID, forceNewToken, targets, single);
    if (!choice) return choice.error();
    const APIProxyInfo& relay = choice->relay;
    const Token& token = choice->token;
    const bool created = choice->created;
    const auto& bound = choice->bound;
    if (bound.empty()) return makeError("no ports configured");

    std::string purpose;
    // The tunnel's purpose is the first non-blank process name among the bound targets. If none
    // has one it stays empty, and the client information keeps its own purpose.
    for (const auto& entry : bound) {
        purpose = text::trim(entry.target.processName);
        if (!purpose.empty()) break;
    }
    if (auto connected = parts_.connection.connect(relay.IPAddress, relay.Port, token.TokenValue, purpose); !connected) {
        // A reused token already in a session elsewhere is kept. The distinct
        // QUICK_CONNECT_TOKEN_IN_USE error lets the interface offer a new token.
        if (!created && connected.errorText().find("SESSION_ALREADY_ACTIVE") != std::string::npos) {
            logf("[APP] QuickConnect: reusable {}token #{} already has an active session; offering a new token",
                 single ? "" : "multi-port ", token.ID);
            return wrapError("QUICK_CONNECT_TOKEN_IN_USE", connected.error());
        }
        // If a fresh relay list no longer shows the relay online, the relay itself failed, so the
        // token is deleted even when it was reused. The retry asks for "random" with a new token
        // and allowRetry false, so at most one retry happens. If fetching the list fails, the call
        // falls through to the generic error.
        if (auto fresh = parts_.api.relays(); fresh && !relayOnline(*fresh, relay.ProxyID)) {
            logf("[APP] QuickConnect: proxy {} went offline during connect, revoking token #{}", relay.ProxyID, token.ID);
            rollbackQuickConnectToken(parts_.api, token.ID);
            if (allowRetry) return expose("random", true, false, targets, single, subject);
            return makeError("failed to connect to proxy: selected proxy went offline");
        }
        // Any other connect failure deletes only a token this call created.
        if (created) rollbackQuickConnectToken(parts_.api, token.ID);
        return wrapError("failed to connect to proxy", connected.error());
    }

    // The new forwards replace any earlier ones: the tunnel carries exactly this call's targets.
    parts_.ports.ClearPorts();
    for (const auto& entry : bound) {
        // Each forward maps the target's local host and port to its bound public server port. A
        // failure disconnects the tunnel opened above.
        auto added = parts_.forwarding.add(entry.target.protocol, entry.serverPort, entry.target.port, entry.target.host,
                                           entry.target.processName);
        if (!added) {
            (void)parts_.connection.disconnect();
            if (created) rollbackQuickConnectToken(parts_.api, token.ID);
            return wrapError("failed to add port", added.error());
        }
    }
    // Any failure to send the set likewise disconnects and deletes a token this call created.
    if (auto forwarding = parts_.forwarding.announce(); !forwarding) {
        (void)parts_.connection.disconnect();
        if (created) rollbackQuickConnectToken(parts_.api, token.ID);
        return wrapError("failed to start port forwarding", forwarding.error());
    }

    QuickConnectResult result;
    result.ProxyID = relay.ProxyID;
    result.ProxyName = relay.Name;
    result.ProxyIP = relay.IPAddress;
    result.ProxyPort = relay.Port;
    result.ProxyCountry = relay.CountryCode;
    // The first bound target is the primary one. For example, public port 30001 bound to local
    // port 25565 gives ServerPort 30001, GamePort 25565 and an ExternalAddress of the relay IP
    // plus ":30001". Every target appears in ExternalAddresses.
    result.ServerPort = bound.front().serverPort;
    result.GamePort = bound.front().target.port;
    result.ExternalAddress = relay.IPAddress + ":" + std::to_string(result.ServerPort);
    result.ExternalAddresses = buildQuickConnectAddresses(relay.IPAddress, bound);
    result.TokenID = token.ID;
    result.Token = token.TokenValue;
    result.ExpiresAt = token.ExpiresAt;
    result.UsedExistingToken = !created;
    result.GameID = subject.gameID;
    result.GameName = subject.gameName;
    std::vector<PortSpec> pairs;
    for (const auto& entry : bound) pairs.push_back({entry.target.protocol, entry.serverPort});
    // The session is stored with each target's protocol and public port, and then the tray shows
    // the primary address as connected.
    persistQuickConnectSession(parts_.api, parts_.state, token, relay, pairs, subject);
    parts_.tray.SetConnectionState(true, result.ExternalAddress);
    return result;
}

}  // namespace tarnwick
