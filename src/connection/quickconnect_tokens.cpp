/*
 * Decides which of the user's tokens quick connect may use again and which it must give back.
 * Helpers check the requested relay, the relay's status and each port's client address.
 * findReusableQuickConnectToken puts tokens meant for the first target first, then binds the
 * targets to the ports each token may serve. findStaleQuickConnectToken finds an active token
 * whose listed relay is not online. quickConnectPlanSlug picks the slug that sets a new token's
 * lifetime.
 */
#include "connection/quickconnect_tokens.h"

#include "core/text.h"

#include <algorithm>

namespace tarnwick {

namespace {

bool hasPortOf(const Token& token, const std::string& protocol) {
    return std::any_of(token.Ports.begin(), token.Ports.end(),
                       [&](const PortSpec& p) { return text::equalsIgnoreCase(p.Protocol, protocol); });
}

bool onRequestedRelay(const Token& token, const std::string& proxyID) {
    // With an automatic choice, a token on any relay qualifies. Otherwise only an exact id match
    // does.
    return isAutomaticRelay(proxyID) || token.ProxyID == proxyID;
}

std::string targetAddress(const QuickConnectTarget& target) { return target.host + ":" + std::to_string(target.port); }

// A port the user meant for one local address serves that address only; a port without one serves any.
bool portServes(const PortSpec& port, const std::vector<QuickConnectTarget>& targets) {
    std::string meant = text::trim(port.ClientAddress);
    return meant.empty() || std::any_of(targets.begin(), targets.end(),
                                        [&](const QuickConnectTarget& t) { return targetAddress(t) == meant; });
}

bool meantFor(const Token& token, const QuickConnectTarget& target) {
    return std::any_of(token.Ports.begin(), token.Ports.end(),
                       [&](const PortSpec& p) { return text::trim(p.ClientAddress) == targetAddress(target); });
}

}  // namespace

bool isAutomaticRelay(const std::string& proxyID) { return proxyID.empty() || proxyID == "random"; }

const APIProxyInfo* findRelay(const std::vector<APIProxyInfo>& relays, const std::string& id) {
    auto it = std::find_if(relays.begin(), relays.end(), [&](const APIProxyInfo& r) { return r.ProxyID == id; });
    return it == relays.end() ? nullptr : &*it;
}

// A relay missing from the catalogue counts as not online.
bool relayOnline(const std::vector<APIProxyInfo>& relays, const std::string& id) {
    const APIProxyInfo* relay = findRelay(relays, id);
    return relay && relay->Status == "online";
}

std::optional<Token> findStaleQuickConnectToken(const std::vector<Token>& tokens, const std::vector<APIProxyInfo>& relays,
                                                const std::string& proxyID, const std::string& protocol) {
    for (const auto& token : tokens) {
        if (!token.IsActive || token.ReservedByCloudServer || !onRequestedRelay(token, proxyID) ||
            !hasPortOf(token, protocol)) {
            continue;
        }
        const APIProxyInfo* relay = findRelay(relays, token.ProxyID);
        // A token counts as stale only when its relay is listed with another status. A relay
        // absent from the catalogue leaves the token alone.
        if (relay && relay->Status != "online") return token;
    }
    return std::nullopt;
}

TokenReuse findReusableQuickConnectToken(const std::vector<Token>& tokens, const std::vector<APIProxyInfo>& relays,
                                         const std::string& proxyID, const std::vector<QuickConnectTarget>& targets,
                                         bool single) {
    TokenReuse reuse;
    // A token the user made for this game's address comes first; the service's order decides among the rest.
    std::vector<const Token*> ordered;
    for (const auto& token : tokens) ordered.push_back(&token);
    // stable_partition keeps the service's order inside each group. Example: tokens A, B and C,
    // where only C is meant for the first target, are tried as C, A, B.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [&](const Token* token) { return !targets.empty() && meantFor(*token, targets.front()); });
    for (const Token* entry : ordered) {
        const Token& candidate = *entry;
        // These checks run before binding, so a token on an offline relay is never reported as
        // reserved.
        if (!candidate.IsActive || !onRequestedRelay(candidate, proxyID) || !relayOnline(relays, candidate.ProxyID)) {
            continue;
        }
        std::vector<PortSpec> usable;
        std::copy_if(candidate.Ports.begin(), candidate.Ports.end(), std::back_inserter(usable),
                     [&](const PortSpec& p) { return portServes(p, targets); });
        std::optional<std::vector<QuickConnectBoundTarget>> binding;
        // In single mode only the first target is bound, to the first usable port of its protocol.
        // Its external port is ignored.
        if (single) {
            auto port = std::find_if(usable.begin(), usable.end(), [&](const PortSpec& p) {
                return text::equalsIgnoreCase(p.Protocol, targets.front().protocol);
            });
            if (port != usable.end()) binding = std::vector<QuickConnectBoundTarget>{{targets.front(), port->Port}};
        } else {
            binding = bindQuickConnectTargetsToTokenPorts(targets, usable);
        }
        if (!binding) continue;
        // The reservation is checked after binding, so reservedSkipped is set only for tokens that
        // would have fitted. The search then goes on to the next token.
        if (candidate.ReservedByCloudServer) {
            reuse.reservedSkipped = true;
            continue;
        }
        reuse.token = candidate;
        reuse.bound = std::move(*binding);
        break;
    }
    return reuse;
}

std::string quickConnectPlanSlug(const GetUserPlanResponse& plan) {
    std::string slug = plan.PlanRecord ? plan.PlanRecord->Slug : "";
    // The snapshot slug is used only when the plan record is missing or its slug is empty.
    if (slug.empty() && plan.UserPlanRecord) slug = plan.UserPlanRecord->Snapshot.Slug;
    return slug.empty() ? "free" : slug;
}

}  // namespace tarnwick
