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
    return isAutomaticRelay(proxyID) || token.ProxyID == proxyID;
}

}  // namespace

bool isAutomaticRelay(const std::string& proxyID) { return proxyID.empty() || proxyID == "random"; }

const APIProxyInfo* findRelay(const std::vector<APIProxyInfo>& relays, const std::string& id) {
    auto it = std::find_if(relays.begin(), relays.end(), [&](const APIProxyInfo& r) { return r.ProxyID == id; });
    return it == relays.end() ? nullptr : &*it;
}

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
        if (relay && relay->Status != "online") return token;
    }
    return std::nullopt;
}

TokenReuse findReusableQuickConnectToken(const std::vector<Token>& tokens, const std::vector<APIProxyInfo>& relays,
                                         const std::string& proxyID, const std::vector<QuickConnectTarget>& targets,
                                         bool single) {
    TokenReuse reuse;
    for (const auto& candidate : tokens) {
        if (!candidate.IsActive || !onRequestedRelay(candidate, proxyID) || !relayOnline(relays, candidate.ProxyID)) {
            continue;
        }
        std::optional<std::vector<QuickConnectBoundTarget>> binding;
        if (single) {
            auto port = std::find_if(candidate.Ports.begin(), candidate.Ports.end(), [&](const PortSpec& p) {
                return text::equalsIgnoreCase(p.Protocol, targets.front().protocol);
            });
            if (port != candidate.Ports.end()) binding = std::vector<QuickConnectBoundTarget>{{targets.front(), port->Port}};
        } else {
            binding = bindQuickConnectTargetsToTokenPorts(targets, candidate.Ports);
        }
        if (!binding) continue;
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
    if (slug.empty() && plan.UserPlanRecord) slug = plan.UserPlanRecord->Snapshot.Slug;
    return slug.empty() ? "free" : slug;
}

}  // namespace tarnwick
