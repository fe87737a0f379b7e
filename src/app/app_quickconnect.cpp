// Quick connect: what to expose, which relay, which token, then connect, forward and remember the session. A token
// made by a call that then fails is given back.

#include "api/plan_api.h"
#include "api/relay_api.h"
#include "app/app.h"
#include "core/log.h"
#include "core/text.h"

#include <ctime>

namespace tarnwick {

namespace {

// An empty id or "random" lets probing choose the relay; any other value names one relay.
bool isAutomatic(const std::string& proxyID) { return proxyID.empty() || proxyID == "random"; }

// Returns a pointer into relays, valid only while that vector lives; it is null when no relay has
// the id.
const APIProxyInfo* findRelay(const std::vector<APIProxyInfo>& relays, const std::string& id) {
    auto it = std::find_if(relays.begin(), relays.end(), [&](const APIProxyInfo& r) { return r.ProxyID == id; });
    return it == relays.end() ? nullptr : &*it;
}

// A relay missing from the list counts as offline.
bool relayOnline(const std::vector<APIProxyInfo>& relays, const std::string& id) {
    const APIProxyInfo* relay = findRelay(relays, id);
    return relay && relay->Status == "online";
}

// One target per profile port: the port's protocol, else the profile's, else TCP; the port's host, else loopback.
std::vector<QuickConnectTarget> customProfileQuickConnectTargets(const CustomForwardProfile& profile) {
    std::vector<QuickConnectTarget> targets;
    for (const auto& port : profile.Ports) {
        std::string protocol = normalizeProtocol(port.Protocol);
        if (protocol.empty()) protocol = normalizeProtocol(profile.Protocol);
        if (protocol.empty()) protocol = "tcp";
        std::string host = text::trim(port.Host);
        // The process name is the profile's own, or the profile id when that is empty.
        targets.push_back({host.empty() ? "127.0.0.1" : host, port.Port, protocol,
                           profile.ProcessName.empty() ? profile.ID : profile.ProcessName, port.Label, 0});
    }
    return targets;
}

// An automatic profile's targets follow what detection found: its host and process, and its port for the first.
std::vector<QuickConnectTarget> customAutoProfileQuickConnectTargets(const CustomForwardProfile& profile,
                                                                     const GameStatusEvent& status) {
    auto targets = customProfileQuickConnectTargets(profile);
    for (auto& target : targets) {
        // Every target gets the detected host, including ports whose profile named their own host.
        target.host = status.DetectedHost.empty() ? "127.0.0.1" : status.DetectedHost;
        if (!status.ProcessName.empty()) target.processName = status.ProcessName;
    }
    // Only the first target takes the detected port; the rest keep their profile ports.
    if (!targets.empty() && status.DetectedPort > 0) targets.front().port = status.DetectedPort;
    return targets;
}

// Protocols are compared ignoring case, so "TCP" and "tcp" match.
bool hasPortOf(const Token& token, const std::string& protocol) {
    return std::any_of(token.Ports.begin(), token.Ports.end(),
                       [&](const PortSpec& p) { return text::equalsIgnoreCase(p.Protocol, protocol); });
}

}  // namespace

// Country, client count, ping times and error are written only when non-empty or non-zero.
// Identity, ports, reachable and both test counts are always written.
OrderedJson toJson(const QuickConnectProxyPing& ping) {
    OrderedJson out;
    out["proxyId"] = ping.ProxyID;
    out["name"] = ping.Name;
    out["ipAddress"] = ping.IPAddress;
    out["port"] = ping.Port;
    out["pingPort"] = ping.PingPort;
    if (!ping.CountryCode.empty()) out["countryCode"] = ping.CountryCode;
    if (ping.ConnectedClients != 0) out["connectedClients"] = ping.ConnectedClients;
    out["reachable"] = ping.Reachable;
    if (ping.PingMs != 0) out["pingMs"] = ping.PingMs;
    if (ping.BestPingMs != 0) out["bestPingMs"] = ping.BestPingMs;
    out["successfulTests"] = ping.SuccessfulTests;
    out["failedTests"] = ping.FailedTests;
    if (!ping.Error.empty()) out["error"] = ping.Error;
    return out;
}

// Connects with an automatic relay, reuse of an existing token allowed and one retry allowed; the
// connect result is discarded.
Status App::QuickConnectMinecraft() {
    auto result = quickConnectMinecraftWithOptions("random", false, true);
    if (!result) return result.error();
    return {};
}

Result<QuickConnectResult> App::QuickConnectMinecraftWithOptions(const QuickConnectOptions& options) {
    return quickConnectMinecraftWithOptions(options.ProxyID, options.ForceNewToken, true);
}

Result<QuickConnectResult> App::quickConnectMinecraftWithOptions(const std::string& proxyID, bool forceNewToken,
                                                                 bool allowRetry) {
    // The interface, the tray, the reconnection series and managed servers all call this: one at a time, so that
    // no two calls make two tokens or mix their forwards.
    std::unique_lock serial(quickConnectMu_, std::defer_lock);
    // Waits up to quickConnectQueueWait for the lock, then fails with a recognisable code instead
    // of waiting longer.
    if (!serial.try_lock_for(env_.connectionTiming.quickConnectQueueWait)) {
        return makeError("QUICK_CONNECT_IN_PROGRESS: another quick connect is still running");
    }
    return quickConnectUnlocked(proxyID, forceNewToken, allowRetry);
}

// Uses the same lock and wait as above for a caller-supplied target list, which is always handled
// as a multi-target connect.
Result<QuickConnectResult> App::quickConnectTargetsWithOptions(const std::string& proxyID, bool forceNewToken,
                                                               bool allowRetry, std::vector<QuickConnectTarget> targets) {
    std::unique_lock serial(quickConnectMu_, std::defer_lock);
    if (!serial.try_lock_for(env_.connectionTiming.quickConnectQueueWait)) {
        return makeError("QUICK_CONNECT_IN_PROGRESS: another quick connect is still running");
    }
    return quickConnectTargets(proxyID, forceNewToken, allowRetry, std::move(targets), false);
}

// The caller must already hold quickConnectMu_. A manual custom profile needs no running game.
// Otherwise the last game status supplies host, protocol, port and process, and the game's
// defaults fill the gaps.
Result<QuickConnectResult> App::quickConnectUnlocked(const std::string& proxyID, bool forceNewToken, bool allowRetry) {
    logf("[APP] QuickConnectMinecraftWithOptions called: proxyId={} forceNewToken={} allowRetry={}", proxyID,
         forceNewToken, allowRetry);
    if (state_->GetAccessToken().empty()) return makeError("not authenticated");
    std::optional<GameStatusEvent> status;
    std::string gameID;
    {
        // Status and selection are copied under the shared lock, so the slow work that follows
        // runs without it.
        std::shared_lock lock(mu_);
        status = lastGameStatus_;
        gameID = selectedGameID_.empty() ? "minecraft" : selectedGameID_;
    }
    auto profile = customProfile(gameID);
    if (profile && profile->Enabled && profile->Mode == "manual") {
        return quickConnectTargets(proxyID, forceNewToken, allowRetry, customProfileQuickConnectTargets(*profile), false);
    }
    if (!status || !status->IsRunning) return makeError("game is not running");

    QuickConnectTarget main;
    main.host = status->DetectedHost.empty() ? "127.0.0.1" : status->DetectedHost;
    main.protocol = status->Protocol;
    if (main.protocol.empty()) {
        auto defaults = gameDefaults(gameID);
        // Example: no detected protocol and a game config whose protocol is empty give "tcp"; an
        // unknown game id also gives "tcp".
        main.protocol = defaults && !defaults->first.empty() ? defaults->first : "tcp";
        logf("[APP] QuickConnect: using protocol {} from game config {}", main.protocol, gameID);
    }
    main.port = status->DetectedPort;
    if (main.port <= 0) {
        auto defaults = gameDefaults(gameID);
        // Example: detected port 0 and a game config listing no default ports give 25565, because
        // gameDefaults reports port 0 there.
        main.port = defaults && defaults->second > 0 ? defaults->second : 25565;
    }
    main.processName = status->ProcessName.empty() ? "javaw.exe" : status->ProcessName;

    if (profile && profile->Enabled && profile->Mode == "autoDetect") {
        auto targets = customAutoProfileQuickConnectTargets(*profile, *status);
        bool requestsPorts = std::any_of(targets.begin(), targets.end(), [](const auto& t) { return t.externalPort > 0; });
        // Two or more targets, or any target asking for an external port, take the multi-port
        // path. A single plain target takes the single path, where a token is matched by protocol
        // alone.
        if (targets.size() >= 2 || requestsPorts) {
            return quickConnectTargets(proxyID, forceNewToken, allowRetry, std::move(targets), false);
        }
        // A profile with no ports falls through to the detected game's own targets.
        if (targets.size() == 1) return quickConnectTargets(proxyID, forceNewToken, allowRetry, std::move(targets), true);
    }

    // Extra ports from detection join the main target. An extra with no host uses the main host,
    // and all extras share the main process name.
    if (!status->AdditionalPorts.empty()) {
        std::vector<QuickConnectTarget> targets = {main};
        for (const auto& extra : status->AdditionalPorts) {
            targets.push_back({extra.Host.empty() ? main.host : extra.Host, extra.Port, extra.Protocol, main.processName,
                               extra.Label, 0});
        }
        return quickConnectTargets(proxyID, forceNewToken, allowRetry, std::move(targets), false);
    }
    return quickConnectTargets(proxyID, forceNewToken, allowRetry, {main}, true);
}

// Returns the protocol and first default port of the game's config, with port 0 when none is
// listed; returns nullopt for an unknown game.
std::optional<std::pair<std::string, int>> App::gameDefaults(const std::string& gameID) const {
    GameHandle game = gameDefinition(gameID);
    if (!game) return std::nullopt;
    int port = game->config.DefaultPorts.empty() ? 0 : game->config.DefaultPorts.front().Port;
    return std::pair<std::string, int>{game->config.Protocol, port};
}

// A named relay must be listed and online. In automatic mode the relays are probed, each probe
// result is logged, and the probe's chosen relay is returned.
Result<APIProxyInfo> App::findQuickConnectProxy(const std::vector<APIProxyInfo>& relays, const std::string& proxyID) {
    if (relays.empty()) return makeError("no proxies available");
    if (!isAutomatic(proxyID)) {
        const APIProxyInfo* relay = findRelay(relays, proxyID);
        if (!relay) return makeError("selected proxy not found");
        if (relay->Status != "online") return makeError("selected proxy is offline");
        return *relay;
    }
    auto choice = findBestQuickConnectProxy(relays, env_.connectionTiming.probe, env_.relayProbe, env_.relayRandom);
    if (!choice) return choice.error();
    for (const auto& result : choice->all) {
        // A result with no successful attempt counts as unreachable, and only its error is logged.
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

// The shared core of every quick connect: normalize the targets, reuse or create a token, connect,
// replace the forwards, start forwarding and save the session. When single is true, one target is
// matched to a token port by protocol alone; otherwise the targets are bound to token ports as a
// set.
Result<QuickConnectResult> App::quickConnectTargets(const std::string& proxyID, bool forceNewToken, bool allowRetry,
                                                    std::vector<QuickConnectTarget> requested, bool single) {
    std::string access = state_->GetAccessToken();
    if (access.empty()) return makeError("not authenticated");
    auto normalized = normalizeQuickConnectTargets(std::move(requested));
    if (!normalized) return normalized.error();
    std::vector<QuickConnectTarget> targets = std::move(*normalized);
    // The first target's protocol drives the single-mode token search and the free-port lookup.
    const std::string protocol = targets.front().protocol;

    auto relays = GetProxies();
    if (!relays) return wrapError("failed to get proxies", relays.error());

    std::optional<Token> token;
    bool created = false;
    std::vector<QuickConnectBoundTarget> bound;
    // forceNewToken skips reuse entirely and always creates a token.
    if (!forceNewToken) {
        auto tokens = auth_->GetTokens(access);
        if (!tokens) return wrapError("failed to get tokens", tokens.error());
        auto onRequestedRelay = [&](const Token& t) { return isAutomatic(proxyID) || t.ProxyID == proxyID; };
        // Single mode first looks for an active, unreserved token on a relay that is listed but
        // not online. It deletes that token. A named relay then fails, while automatic mode starts
        // over on a random relay.
        if (single) {
            for (const auto& stale : *tokens) {
                if (!stale.IsActive || stale.ReservedByCloudServer || !onRequestedRelay(stale) || !hasPortOf(stale, protocol)) continue;
                const APIProxyInfo* relay = findRelay(*relays, stale.ProxyID);
                if (!relay || relay->Status == "online") continue;
                logf("[APP] QuickConnect: found token #{} for offline proxy {} (status: {})", stale.ID, stale.ProxyID, relay->Status);
                logf("[APP] QuickConnect: deleting offline token #{}", stale.ID);
                rollbackQuickConnectToken(stale.ID);
                if (!isAutomatic(proxyID)) {
                    logf("[APP] QuickConnect: specific proxy {} is offline, returning error for dialog", proxyID);
                    return makeError("selected proxy is offline");
                }
                logf("[APP] QuickConnect: auto mode, retrying with random proxy");
                // The retry passes forceNewToken as true, so it skips this search and cannot find
                // the same stale token again.
                return quickConnectTargets("random", true, allowRetry, targets, single);
            }
        }
        bool reservedSkipped = false;
        // A reusable token must be active, on the requested relay when one is named, on an online
        // relay, and have ports that fit the targets; the first fit wins.
        for (const auto& candidate : *tokens) {
            if (!candidate.IsActive || !onRequestedRelay(candidate) || !relayOnline(*relays, candidate.ProxyID)) continue;
            std::optional<std::vector<QuickConnectBoundTarget>> binding;
            if (single) {
                auto port = std::find_if(candidate.Ports.begin(), candidate.Ports.end(), [&](const PortSpec& p) {
                    return text::equalsIgnoreCase(p.Protocol, protocol);
                });
                if (port != candidate.Ports.end()) binding = std::vector<QuickConnectBoundTarget>{{targets.front(), port->Port}};
            } else {
                binding = bindQuickConnectTargetsToTokenPorts(targets, candidate.Ports);
            }
            if (!binding) continue;
            // A fitting token reserved by a cloud server is skipped. If only such tokens fit, the
            // call fails with QUICK_CONNECT_TOKEN_RESERVED instead of creating another token.
            if (candidate.ReservedByCloudServer) {
                reservedSkipped = true;
                continue;
            }
            token = candidate;
            bound = std::move(*binding);
            logf("[APP] QuickConnect: reusing {}token #{} on proxy {}", single ? "" : "multi-port ", candidate.ID,
                 candidate.ProxyID);
            break;
        }
        if (!token && reservedSkipped) return makeError("QUICK_CONNECT_TOKEN_RESERVED");
    }

    APIProxyInfo relay;
    if (token) {
        // A reused token's relay passed relayOnline above, so it is in the list and the pointer is
        // not null.
        relay = *findRelay(*relays, token->ProxyID);
    } else {
        // These checks log the named relay's problem before findQuickConnectProxy repeats them.
        if (!isAutomatic(proxyID)) {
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
        auto chosen = findQuickConnectProxy(*relays, proxyID);
        if (!chosen) return chosen.error();
        relay = *chosen;
        // Single mode asks for one port of the main protocol; multi mode asks
        // quickConnectPortsWanted. A count of zero skips the free-port lookup.
        auto [protocols, count] = single ? std::pair{std::vector<std::string>{protocol}, 1} : quickConnectPortsWanted(targets);
        std::vector<PortSpec> free;
        if (count > 0) {
            auto found = FindAvailablePorts({relay.ProxyID, protocols, count, std::nullopt, true});
            if (!found) return wrapError(single ? "failed to find available port" : "failed to find available ports", found.error());
            // An empty answer is an error only in single mode; in multi mode the binding decides.
            if (single && found->Ports.empty()) return makeError("no available ports");
            free = std::move(found->Ports);
        }
        auto binding = bindQuickConnectTargetsToPorts(targets, free);
        if (!binding) return binding.error();
        bound = std::move(*binding);
        // The token's lifetime comes from the user's plan.
        std::string duration = getQuickConnectTokenDuration(access);
        if (single) {
            logf("[APP] QuickConnect: using token duration {} with protocol {}", duration, protocol);
        } else {
            logf("[APP] QuickConnect: using token duration {} with {} ports", duration, bound.size());
        }
        std::vector<PortSpec> ports;
        for (const auto& entry : bound) ports.push_back({entry.target.protocol, entry.serverPort});
        // The new token lists one port spec per bound target, in bound order.
        auto made = auth_->CreateToken(access, relay.ProxyID, ports, static_cast<int>(ports.size()), duration);
        if (!made) return made.error();
        token = *made;
        created = true;
        logf("[APP] QuickConnect: created {}token #{} on proxy {}", single ? "" : "multi-port ", token->ID, relay.ProxyID);
    }
    // Reached when binding produced no targets, whether from a reused token or a new one.
    if (bound.empty()) return makeError("no ports configured");

    // The first non-blank process name among the bound targets becomes the connection's purpose;
    // if none is found, the purpose is empty.
    std::string purpose;
    for (const auto& entry : bound) {
        purpose = text::trim(entry.target.processName);
        if (!purpose.empty()) break;
    }
    if (auto connected = connectToProxyWithClientPurpose(relay.IPAddress, relay.Port, token->TokenValue, purpose); !connected) {
        // A reused token that already has an active session is not deleted; the error carries a
        // code so the caller can offer a new token.
        if (!created && connected.errorText().find("SESSION_ALREADY_ACTIVE") != std::string::npos) {
            logf("[APP] QuickConnect: reusable {}token #{} already has an active session; offering a new token",
                 single ? "" : "multi-port ", token->ID);
            return wrapError("QUICK_CONNECT_TOKEN_IN_USE", connected.error());
        }
        // If a fresh relay list shows the relay offline, the token is revoked even when reused,
        // and one retry on a random relay is allowed; the retry passes allowRetry as false, which
        // stops further attempts.
        if (auto fresh = GetProxies(); fresh && !relayOnline(*fresh, relay.ProxyID)) {
            logf("[APP] QuickConnect: proxy {} went offline during connect, revoking token #{}", relay.ProxyID, token->ID);
            rollbackQuickConnectToken(token->ID);
            if (allowRetry) return quickConnectTargets("random", true, false, targets, single);
            return makeError("failed to connect to proxy: selected proxy went offline");
        }
        // Any other connect failure deletes only a token this call created.
        if (created) rollbackQuickConnectToken(token->ID);
        return wrapError("failed to connect to proxy", connected.error());
    }

    // The new forwards replace any earlier ones: the tunnel carries exactly this call's targets.
    ports_.ClearPorts();
    // Each forward passes its own process name, so AddPort falls back to the last game status only
    // when that name is blank.
    for (const auto& entry : bound) {
        auto added = AddPort(entry.target.protocol, entry.serverPort, entry.target.port, entry.target.host,
                             entry.target.processName);
        if (!added) {
            (void)DisconnectFromProxy();
            // A failed forward disconnects and deletes a token this call created; a reused token
            // is kept.
            if (created) rollbackQuickConnectToken(token->ID);
            return wrapError("failed to add port", added.error());
        }
    }
    if (auto forwarding = StartPortForwarding(); !forwarding) {
        (void)DisconnectFromProxy();
        if (created) rollbackQuickConnectToken(token->ID);
        return wrapError("failed to start port forwarding", forwarding.error());
    }

    QuickConnectResult result;
    result.ProxyID = relay.ProxyID;
    result.ProxyName = relay.Name;
    result.ProxyIP = relay.IPAddress;
    result.ProxyPort = relay.Port;
    result.ProxyCountry = relay.CountryCode;
    result.ServerPort = bound.front().serverPort;
    result.GamePort = bound.front().target.port;
    result.ExternalAddress = relay.IPAddress + ":" + std::to_string(result.ServerPort);
    result.ExternalAddresses = buildQuickConnectAddresses(relay.IPAddress, bound);
    result.TokenID = token->ID;
    result.Token = token->TokenValue;
    result.ExpiresAt = token->ExpiresAt;
    result.UsedExistingToken = !created;
    std::vector<PortSpec> pairs;
    for (const auto& entry : bound) pairs.push_back({entry.target.protocol, entry.serverPort});
    // Saving the session only logs its failures, so the result is returned either way.
    persistQuickConnectSessionWithPorts(*token, relay, pairs);
    trayConnectionState(true, result.ExternalAddress);
    // The connected event is sent only when a window is attached.
    if (ctx_.load()) {
        emit("quickconnect:connected", toJson(result, false));
        logf("[APP] QuickConnect: Sent quickconnect:connected event to frontend");
    }
    return result;
}

// The slug comes from PlanRecord, else from the user plan's snapshot, else "free". A failed plan
// lookup also gives the free duration.
std::string App::getQuickConnectTokenDuration(const std::string& accessToken) {
    auto plan = tarnwick::GetUserPlan(*auth_, accessToken);
    if (!plan) {
        logf("[APP] QuickConnect: failed to get user plan, using free duration: {}", plan.errorText());
        return quickConnectTokenDuration("free");
    }
    std::string slug = plan->PlanRecord ? plan->PlanRecord->Slug : "";
    if (slug.empty() && plan->UserPlanRecord) slug = plan->UserPlanRecord->Snapshot.Slug;
    return quickConnectTokenDuration(slug.empty() ? "free" : slug);
}

void App::rollbackQuickConnectToken(std::int64_t tokenID) {
    // Id 0 means there is no token, and without an access token no delete can be made; a failed
    // delete is only logged.
    if (tokenID == 0) return;
    std::string access = state_->GetAccessToken();
    if (access.empty()) return;
    if (auto deleted = auth_->DeleteToken(access, tokenID); !deleted) {
        logf("[APP] QuickConnect rollback failed for token #{}: {}", tokenID, deleted.errorText());
    } else {
        logf("[APP] QuickConnect rollback successful for token #{}", tokenID);
    }
}

void App::persistQuickConnectSessionWithPorts(const Token& token, const APIProxyInfo& relay,
                                              const std::vector<PortSpec>& ports) {
    // Nothing is saved for token 0 or an empty port list. The server's session id is found by
    // matching an active session on the same relay with one of these port and protocol pairs. If
    // none is listed yet, the session is saved without an id, and StartPortProbe resolves it
    // later.
    if (token.ID == 0 || ports.empty()) return;
    auto sessions = GetActiveSessions();
    if (!sessions) {
        logf("[APP] QuickConnect: failed to load active sessions for persistence: {}", sessions.errorText());
        return;
    }
    SessionData session;
    session.TokenID = token.ID;
    session.Token = token.TokenValue;
    session.ProxyID = relay.ProxyID;
    session.ProxyName = relay.Name;
    session.ProxyCountry = relay.CountryCode;
    session.ProxyIP = relay.IPAddress;
    session.ProxyPort = relay.Port;
    // Whole seconds since the epoch.
    session.ConnectedAt = static_cast<std::int64_t>(std::time(nullptr));
    session.ExpiresAt = token.ExpiresAt;
    session.Ports = ports;
    for (const auto& listed : sessions->Sessions) {
        bool match = listed.Status == "active" && listed.ProxyID == relay.ProxyID &&
                     std::any_of(ports.begin(), ports.end(), [&](const PortSpec& p) {
                         return p.Port == listed.Port && text::equalsIgnoreCase(p.Protocol, listed.Protocol);
                     });
        if (match) {
            session.SessionID = listed.SessionID;
            break;
        }
    }
    if (session.SessionID.empty()) {
        logf("[APP] QuickConnect: active session not found yet for token #{}, saving session without sessionId", token.ID);
    } else {
        logf("[APP] QuickConnect: persisting session {} for token #{}", session.SessionID, token.ID);
    }
    state_->SaveSession(session);
}

// Probes every listed relay and reports each one. Only a failure to list the relays is an error; a
// failed probe run gives an empty list.
Result<std::vector<QuickConnectProxyPing>> App::GetQuickConnectProxyPings() {
    logf("[APP] QuickConnect proxy ping scan started");
    auto relays = GetProxies();
    if (!relays) {
        logf("[APP] QuickConnect proxy ping scan failed: {}", relays.errorText());
        return wrapError("failed to get proxies", relays.error());
    }
    auto results = probeQuickConnectProxies(*relays, env_.connectionTiming.probe, env_.relayProbe);
    std::vector<QuickConnectProxyPing> pings;
    int reachable = 0;
    for (const auto& result : results ? *results : std::vector<QuickConnectProbeResult>{}) {
        QuickConnectProxyPing ping;
        ping.ProxyID = result.Proxy.ProxyID;
        ping.Name = result.Proxy.Name;
        ping.IPAddress = result.Proxy.IPAddress;
        ping.Port = result.Proxy.Port;
        ping.PingPort = result.ProbePort;
        ping.CountryCode = result.Proxy.CountryCode;
        ping.ConnectedClients = result.Proxy.ConnectedClients;
        ping.Reachable = result.SuccessfulAttempts > 0;
        if (ping.Reachable) {
            ++reachable;
            // Times are cut to whole milliseconds. Unreachable relays keep 0, which toJson leaves
            // out.
            ping.PingMs = std::chrono::duration_cast<std::chrono::milliseconds>(result.MedianRTT).count();
            ping.BestPingMs = std::chrono::duration_cast<std::chrono::milliseconds>(result.BestRTT).count();
        }
        ping.SuccessfulTests = result.SuccessfulAttempts;
        ping.FailedTests = result.FailedAttempts;
        ping.Error = result.Error;
        pings.push_back(std::move(ping));
    }
    logf("[APP] QuickConnect proxy ping scan completed: total={} reachable={}", pings.size(), reachable);
    return pings;
}

}  // namespace tarnwick
