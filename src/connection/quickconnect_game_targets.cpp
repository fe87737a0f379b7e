/*
 * Turns a game's detection state and its optional custom forward profile into the local targets
 * quick connect exposes. A manual profile wins outright and needs no running game. Otherwise the
 * running game's detected endpoint is built first, with gaps filled from the game defaults, and
 * then an auto-detect profile or the detected additional ports may replace it with several
 * targets. The returned flag turns on the single-endpoint token rules only when exactly one target
 * remains and it asks for no public port.
 */
#include "connection/quickconnect_game_targets.h"

#include "core/log.h"
#include "core/text.h"

#include <algorithm>

namespace tarnwick {

// Each profile port gives one target with no requested public port. The process name falls back to
// the profile id when the profile names no process. A profile without ports gives an empty vector,
// which normalizeQuickConnectTargets rejects.
std::vector<QuickConnectTarget> customProfileQuickConnectTargets(const CustomForwardProfile& profile) {
    std::vector<QuickConnectTarget> targets;
    for (const auto& port : profile.Ports) {
        std::string protocol = normalizeProtocol(port.Protocol);
        // A port without a protocol of its own inherits the profile's, and TCP is the last
        // fallback.
        if (protocol.empty()) protocol = normalizeProtocol(profile.Protocol);
        if (protocol.empty()) protocol = "tcp";
        // The host is trimmed first, so a host of only spaces falls back to loopback.
        std::string host = text::trim(port.Host);
        targets.push_back({host.empty() ? "127.0.0.1" : host, port.Port, protocol,
                           profile.ProcessName.empty() ? profile.ID : profile.ProcessName, port.Label, 0});
    }
    return targets;
}

std::vector<QuickConnectTarget> customAutoProfileQuickConnectTargets(const CustomForwardProfile& profile,
                                                                     const GameStatusEvent& status) {
    auto targets = customProfileQuickConnectTargets(profile);
    for (auto& target : targets) {
        // Every target is moved onto the detected host, overriding the hosts set in the profile,
        // because an automatic profile follows where the game actually runs.
        target.host = status.DetectedHost.empty() ? "127.0.0.1" : status.DetectedHost;
        if (!status.ProcessName.empty()) target.processName = status.ProcessName;
    }
    // Only the first target follows the detected port. For example, profile ports 25565 and 24454
    // with a detected port of 25600 give 25600 and 24454.
    if (!targets.empty() && status.DetectedPort > 0) targets.front().port = status.DetectedPort;
    return targets;
}

std::optional<int> externalVoiceChatPort(const GameStatusEvent& status) {
    constexpr int kVoiceChatPort = 24454;
    for (const auto& port : status.AdditionalPorts) {
        // TCP ports never match here, even when their label mentions voice.
        if (!text::equalsIgnoreCase(port.Protocol, "udp")) continue;
        // The first UDP port wins if it is the fixed port or its label contains "voice" in any
        // letter case.
        if (port.Port == kVoiceChatPort || text::toLower(port.Label).find("voice") != std::string::npos) return port.Port;
    }
    return std::nullopt;
}

Result<GameQuickConnectTargets> quickConnectTargetsForGame(const std::string& gameID,
                                                           const std::optional<GameStatusEvent>& status,
                                                           const std::optional<CustomForwardProfile>& profile,
                                                           const std::optional<GameDefaults>& defaults) {
    // A manual profile is used even when the game is not running, and its targets are never
    // treated as single.
    if (profile && profile->Enabled && profile->Mode == "manual") {
        return GameQuickConnectTargets{customProfileQuickConnectTargets(*profile), false};
    }
    if (!status || !status->IsRunning) return makeError("game is not running");

    // Each gap is filled in this order: the detected value, then the game defaults, then a fixed
    // fallback (TCP, 25565, "javaw.exe").
    QuickConnectTarget main;
    main.host = status->DetectedHost.empty() ? "127.0.0.1" : status->DetectedHost;
    main.protocol = status->Protocol;
    if (main.protocol.empty()) {
        main.protocol = defaults && !defaults->protocol.empty() ? defaults->protocol : "tcp";
        logf("[APP] QuickConnect: using protocol {} from game config {}", main.protocol, gameID);
    }
    main.port = status->DetectedPort;
    if (main.port <= 0) main.port = defaults && defaults->port > 0 ? defaults->port : 25565;
    main.processName = status->ProcessName.empty() ? "javaw.exe" : status->ProcessName;

    if (profile && profile->Enabled && profile->Mode == "autoDetect") {
        auto targets = customAutoProfileQuickConnectTargets(*profile, *status);
        bool requestsPorts = std::any_of(targets.begin(), targets.end(), [](const auto& t) { return t.externalPort > 0; });
        // Two or more targets, or any requested public port, use the multi-target rules. Exactly
        // one plain target stays single. An empty profile falls through to the detected endpoint.
        if (targets.size() >= 2 || requestsPorts) return GameQuickConnectTargets{std::move(targets), false};
        if (targets.size() == 1) return GameQuickConnectTargets{std::move(targets), true};
    }

    if (!status->AdditionalPorts.empty()) {
        // The main target stays first, and token preference looks at the first target. Additional
        // ports take the main host when they have none, and they always take the main process
        // name.
        std::vector<QuickConnectTarget> targets = {main};
        for (const auto& extra : status->AdditionalPorts) {
            targets.push_back({extra.Host.empty() ? main.host : extra.Host, extra.Port, extra.Protocol, main.processName,
                               extra.Label, 0});
        }
        return GameQuickConnectTargets{std::move(targets), false};
    }
    return GameQuickConnectTargets{{main}, true};
}

}  // namespace tarnwick
