/*
 * Decides which relay and token a quick connect uses. chooseQuickConnectToken first tries to reuse
 * an existing token, deleting a stale one left on an offline relay. Otherwise it picks a relay,
 * either the named one or the best probed one via findQuickConnectProxy, reserves free public
 * ports and creates a token for exactly the bound targets. The duration helper and
 * rollbackQuickConnectToken serve it and the failure paths of quick connect.
 */
#include "connection/quickconnect_choice.h"

#include "connection/quickconnect_tokens.h"
#include "core/log.h"

namespace tarnwick {

Result<QuickConnectChoice> chooseQuickConnectToken(ConnectionApi& api, const RelayProbing& probing,
                                                   const std::string& proxyID, bool forceNewToken,
                                                   const std::vector<QuickConnectTarget>& targets, bool single) {
    // targets must not be empty, because the first target's protocol is read unchecked. It is the
    // only protocol used for a single-target token.
    const std::string protocol = targets.front().protocol;
    auto relays = api.relays();
    if (!relays) return wrapError("failed to get proxies", relays.error());

    // forceNewToken skips the whole reuse search, including the stale-token cleanup.
    if (!forceNewToken) {
        auto tokens = api.tokens();
        if (!tokens) return wrapError("failed to get tokens", tokens.error());
        if (single) {
            // Only single-target calls look for a stale token, and a stale one is deleted first. A
            // named relay then fails so the dialog can report it. Automatic mode instead recurses
            // with "random" and forceNewToken true, which skips this block and so cannot loop.
            if (auto stale = findStaleQuickConnectToken(*tokens, *relays, proxyID, protocol)) {
                logf("[APP] QuickConnect: found token #{} for offline proxy {} (status: {})", stale->ID, stale->ProxyID,
                     findRelay(*relays, stale->ProxyID)->Status);
                logf("[APP] QuickConnect: deleting offline token #{}", stale->ID);
                rollbackQuickConnectToken(api, stale->ID);
                if (!isAutomaticRelay(proxyID)) {
                    logf("[APP] QuickConnect: specific proxy {} is offline, returning error for dialog", proxyID);
                    return makeError("selected proxy is offline");
                }
                logf("[APP] QuickConnect: auto mode, retrying with random proxy");
                return chooseQuickConnectToken(api, probing, "random", true, targets, single);
            }
        }
        // A reusable token is returned with created false, so later failures leave it in place.
        auto reuse = findReusableQuickConnectToken(*tokens, *relays, proxyID, targets, single);
        if (reuse.token) {
            logf("[APP] QuickConnect: reusing {}token #{} on proxy {}", single ? "" : "multi-port ", reuse.token->ID,
                 reuse.token->ProxyID);
            return QuickConnectChoice{*findRelay(*relays, reuse.token->ProxyID), *reuse.token, false,
                                      std::move(reuse.bound)};
        }
        // If a candidate token was skipped as reserved, the call stops rather than creating
        // another token.
        if (reuse.reservedSkipped) return makeError("QUICK_CONNECT_TOKEN_RESERVED");
    }

    // A named relay is checked here, after reuse, with log lines for the dialog;
    // findQuickConnectProxy repeats the same checks.
    if (!isAutomaticRelay(proxyID)) {
        const APIProxyInfo* chosen = findRelay(*relays, proxyID);
        if (!chosen) {
            logf("[APP] QuickConnect: selected proxy {} not found", proxyID);
            return makeError("selected proxy not found");
        }
        if (chosen->Status != "online") {
            logf("[APP] QuickConnect: selected proxy {} is offline (status: {}), returning error for dialog", proxyID,
                 chosen->Status);
            return makeError("selected proxy is offline");
        }
    }
    auto relay = findQuickConnectProxy(*relays, proxyID, probing);
    if (!relay) return relay.error();
    // A single target asks for one port of its protocol. Several targets ask for the protocols and
    // count that quickConnectPortsWanted derives. A count of 0 skips the port lookup and binds
    // against an empty list.
    auto [protocols, count] = single ? std::pair{std::vector<std::string>{protocol}, 1} : quickConnectPortsWanted(targets);
    std::vector<PortSpec> free;
    if (count > 0) {
        auto found = api.findAvailablePorts({relay->ProxyID, protocols, count, std::nullopt, true});
        if (!found) return wrapError(single ? "failed to find available port" : "failed to find available ports", found.error());
        // In single mode an empty answer is an error; in multi-port mode the check is left to
        // binding.
        if (single && found->Ports.empty()) return makeError("no available ports");
        free = std::move(found->Ports);
    }
    auto bound = bindQuickConnectTargetsToPorts(targets, free);
    if (!bound) return bound.error();
    std::string duration = quickConnectTokenDurationFor(api);
    if (single) {
        logf("[APP] QuickConnect: using token duration {} with protocol {}", duration, protocol);
    } else {
        logf("[APP] QuickConnect: using token duration {} with {} ports", duration, bound->size());
    }
    std::vector<PortSpec> ports;
    for (const auto& entry : *bound) ports.push_back({entry.target.protocol, entry.serverPort});
    // The token's port count equals the number of bound ports. For example, two targets bound to
    // 30001/tcp and 30002/udp give a count of 2.
    auto made = api.createToken(relay->ProxyID, ports, static_cast<int>(ports.size()), duration);
    if (!made) return made.error();
    logf("[APP] QuickConnect: created {}token #{} on proxy {}", single ? "" : "multi-port ", made->ID, relay->ProxyID);
    return QuickConnectChoice{*relay, *made, true, std::move(*bound)};
}

Result<APIProxyInfo> findQuickConnectProxy(const std::vector<APIProxyInfo>& relays, const std::string& proxyID,
                                           const RelayProbing& probing) {
    // An empty relay list fails before either mode is considered.
    if (relays.empty()) return makeError("no proxies available");
    if (!isAutomaticRelay(proxyID)) {
        const APIProxyInfo* relay = findRelay(relays, proxyID);
        if (!relay) return makeError("selected proxy not found");
        if (relay->Status != "online") return makeError("selected proxy is offline");
        return *relay;
    }
    // Automatic mode takes the best relay under the probe settings and logs every result. A relay
    // with zero successful attempts is logged as unreachable; the others show median, score,
    // clients and attempts.
    auto choice = findBestQuickConnectProxy(relays, probing.config, probing.probe, probing.random);
    if (!choice) return choice.error();
    for (const auto& result : choice->all) {
        if (result.SuccessfulAttempts == 0) {
            logf("[APP] QuickConnect probe: proxy={} unreachable error={}", result.Proxy.ProxyID, result.Error);
        } else {
            logf("[APP] QuickConnect probe: proxy={} median={} score={} clients={} attempts={}/{}", result.Proxy.ProxyID,
                 formatDuration(result.MedianRTT), formatDuration(result.Score), result.Proxy.ConnectedClients,
                 result.SuccessfulAttempts, result.SuccessfulAttempts + result.FailedAttempts);
        }
    }
    const auto& chosen = choice->chosen;
    logf("[APP] QuickConnect probe selected proxy {} rtt={} score={} clients={}", chosen.Proxy.ProxyID,
         formatDuration(chosen.MedianRTT), formatDuration(chosen.Score), chosen.Proxy.ConnectedClients);
    return chosen.Proxy;
}

std::string quickConnectTokenDurationFor(ConnectionApi& api) {
    auto plan = api.userPlan();
    // If the plan cannot be read, the free plan's duration is used instead of failing the call.
    if (!plan) {
        logf("[APP] QuickConnect: failed to get user plan, using free duration: {}", plan.errorText());
        return quickConnectTokenDuration("free");
    }
    return quickConnectTokenDuration(quickConnectPlanSlug(*plan));
}

void rollbackQuickConnectToken(ConnectionApi& api, std::int64_t tokenID) {
    // A zero id or a signed-out client skips deletion. A failed delete is only logged, so the
    // caller's own error is still the one returned.
    if (tokenID == 0 || !api.signedIn()) return;
    if (auto deleted = api.deleteToken(tokenID); !deleted) {
        logf("[APP] QuickConnect rollback failed for token #{}: {}", tokenID, deleted.errorText());
    } else {
        logf("[APP] QuickConnect rollback successful for token #{}", tokenID);
    }
}

}  // namespace tarnwick
