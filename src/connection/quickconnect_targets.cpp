/*
 * Prepares and places quick connect targets. Normalisation cleans protocols and hosts and checks
 * port ranges. Two binding routines pair each target with a public relay port, taken either from
 * an existing token's ports or from the service's free ports. quickConnectPortsWanted sizes the
 * request for free ports. The address builders turn bound targets into the labelled addresses the
 * user shares. Token lifetimes per plan slug are also decided here.
 */
#include "connection/quickconnect_targets.h"

#include "core/text.h"

#include <algorithm>
#include <set>

namespace tarnwick {

Result<std::vector<QuickConnectTarget>> normalizeQuickConnectTargets(std::vector<QuickConnectTarget> targets) {
    // The whole list fails at the first bad port, and the partly cleaned copy is discarded.
    if (targets.empty()) return makeError("no targets configured");
    for (auto& target : targets) {
        target.protocol = text::toLower(text::trim(target.protocol));
        if (target.protocol.empty()) target.protocol = "tcp";
        target.host = text::trim(target.host);
        if (target.host.empty()) target.host = "127.0.0.1";
        // The local port must lie in 1..65535. The external port may also be 0, which means any
        // free port.
        if (target.port < 1 || target.port > 65535) return makeError("invalid target port");
        if (target.externalPort < 0 || target.externalPort > 65535) return makeError("invalid external port");
    }
    return targets;
}

std::optional<std::vector<QuickConnectBoundTarget>> bindQuickConnectTargetsToTokenPorts(
    const std::vector<QuickConnectTarget>& targets, const std::vector<PortSpec>& tokenPorts) {
    // Binding is greedy in target order, and used stops two targets sharing one port. Example:
    // token ports UDP 40000 and 40001. Targets (UDP any, then UDP external 40000) fail, because
    // the first takes 40000. The reverse order binds both.
    std::vector<bool> used(tokenPorts.size(), false);
    std::vector<QuickConnectBoundTarget> bound;
    for (const auto& target : targets) {
        bool found = false;
        for (std::size_t i = 0; i < tokenPorts.size() && !found; ++i) {
            if (used[i] || !text::equalsIgnoreCase(tokenPorts[i].Protocol, target.protocol)) continue;
            if (target.externalPort > 0 && tokenPorts[i].Port != target.externalPort) continue;
            used[i] = true;
            bound.push_back({target, tokenPorts[i].Port});
            found = true;
        }
        if (!found) return std::nullopt;
    }
    return bound;
}

Result<std::vector<QuickConnectBoundTarget>> bindQuickConnectTargetsToPorts(const std::vector<QuickConnectTarget>& targets,
                                                                            const std::vector<PortSpec>& freePorts) {
    std::vector<bool> used(freePorts.size(), false);
    std::vector<QuickConnectBoundTarget> bound;
    for (const auto& target : targets) {
        // A requested public port is kept without checking the free list and does not use up a
        // free port.
        if (target.externalPort > 0) {
            bound.push_back({target, target.externalPort});
            continue;
        }
        bool found = false;
        for (std::size_t i = 0; i < freePorts.size() && !found; ++i) {
            if (used[i] || !text::equalsIgnoreCase(freePorts[i].Protocol, target.protocol)) continue;
            used[i] = true;
            bound.push_back({target, freePorts[i].Port});
            found = true;
        }
        // The error names the protocol of the first target left without a port.
        if (!found) return errorf("no available {} ports", target.protocol);
    }
    return bound;
}

std::pair<std::vector<std::string>, int> quickConnectPortsWanted(const std::vector<QuickConnectTarget>& targets) {
    std::vector<std::string> protocols;
    std::vector<int> counts;
    for (const auto& target : targets) {
        // Example: targets TCP, UDP, TCP and UDP with external 30000. The last one is skipped,
        // giving protocols {tcp, udp} and a most of 2.
        if (target.externalPort > 0) continue;
        auto it = std::find(protocols.begin(), protocols.end(), target.protocol);
        if (it == protocols.end()) {
            protocols.push_back(target.protocol);
            counts.push_back(1);
        } else {
            ++counts[static_cast<std::size_t>(it - protocols.begin())];
        }
    }
    // The result is 0 when the list is empty or every target has a requested port.
    int most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    return {protocols, most};
}

std::string quickConnectAddressLabel(const QuickConnectTarget& target) {
    // A label that is not blank wins, and it is returned untrimmed.
    if (!text::trim(target.label).empty()) return target.label;
    bool udp = text::equalsIgnoreCase(target.protocol, "udp");
    bool tcp = text::equalsIgnoreCase(target.protocol, "tcp");
    if (udp && target.port == 19132) return "Bedrock";
    if (udp && target.port == 24454) return "Voice Chat";
    // A TCP target is "Java" on 25565, or when its process name contains "java" in any letter
    // case. Every other target gets its upper-cased protocol, such as "UDP".
    if (tcp && (target.port == 25565 || text::toLower(target.processName).find("java") != std::string::npos)) {
        return "Java";
    }
    return text::toUpper(target.protocol);
}

std::vector<QuickConnectAddress> buildQuickConnectAddresses(const std::string& relayIP,
                                                            const std::vector<QuickConnectBoundTarget>& bound) {
    std::vector<QuickConnectAddress> addresses;
    for (const auto& entry : bound) {
        // The address joins the relay IP and the public port with a colon, for example IP +
        // ":30001". ClientPort is the local port.
        addresses.push_back({quickConnectAddressLabel(entry.target), text::toLower(entry.target.protocol),
                             relayIP + ":" + std::to_string(entry.serverPort), relayIP, entry.serverPort,
                             entry.target.port});
    }
    return addresses;
}

std::string quickConnectTokenDuration(std::string_view planSlug) {
    // The slug is matched case-insensitively. Unknown slugs, including "free", get "24h".
    std::string slug = text::toLower(planSlug);
    if (slug == "pro") return "4320h";
    if (slug == "promax" || slug == "promaxgame" || slug == "promax-game") return "876000h";
    return "24h";
}

}  // namespace tarnwick
