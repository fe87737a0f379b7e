#pragma once
// What quick connect exposes and where it ends up: local targets, their binding to public ports of a token, the
// addresses friends join, and the result the interface shows.

#include "core/json.h"
#include "core/result.h"
#include "core/storage/records.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

struct QuickConnectTarget {
    std::string host;
    int port = 0;  // local port
    std::string protocol;
    std::string processName;
    std::string label;
    int externalPort = 0;  // a requested public port; 0 takes any free one
};

struct QuickConnectBoundTarget {
    QuickConnectTarget target;
    int serverPort = 0;  // the public port on the relay
};

struct QuickConnectAddress {
    std::string Label;
    std::string Protocol;
    std::string Address;
    std::string Host;
    int Port = 0;
    int ClientPort = 0;
};
OrderedJson toJson(const QuickConnectAddress& address);

struct QuickConnectResult {
    bool Success = true;
    std::string ProxyID;
    std::string ProxyName;
    std::string ProxyIP;
    int ProxyPort = 0;
    std::string ProxyCountry;
    int ServerPort = 0;
    int GamePort = 0;
    std::string ExternalAddress;
    std::vector<QuickConnectAddress> ExternalAddresses;
    std::int64_t TokenID = 0;
    std::string Token;
    std::string ExpiresAt;
    bool UsedExistingToken = false;
    bool VoiceChatRestartRequired = false;
    std::string VoiceChatConfigError;
};
// With `withToken` false the token value is left out (for output that others may read).
OrderedJson toJson(const QuickConnectResult& result, bool withToken = true);

// Protocol "tcp" unless given, lower-cased; host "127.0.0.1" unless given; ports checked.
Result<std::vector<QuickConnectTarget>> normalizeQuickConnectTargets(std::vector<QuickConnectTarget> targets);

// Each target in order takes the first unused token port of its protocol (equal to its external port when it has
// one); nothing when a target finds none.
std::optional<std::vector<QuickConnectBoundTarget>> bindQuickConnectTargetsToTokenPorts(
    const std::vector<QuickConnectTarget>& targets, const std::vector<PortSpec>& tokenPorts);
// Targets with an external port keep it; the others take the first unused free port of their protocol.
Result<std::vector<QuickConnectBoundTarget>> bindQuickConnectTargetsToPorts(const std::vector<QuickConnectTarget>& targets,
                                                                            const std::vector<PortSpec>& freePorts);
// What to ask the service for: the protocols of targets without an external port in first-seen order, and the
// largest number of such targets one protocol has.
std::pair<std::vector<std::string>, int> quickConnectPortsWanted(const std::vector<QuickConnectTarget>& targets);

std::string quickConnectAddressLabel(const QuickConnectTarget& target);
std::vector<QuickConnectAddress> buildQuickConnectAddresses(const std::string& relayIP,
                                                            const std::vector<QuickConnectBoundTarget>& bound);

// The lifetime of a new token for the user's plan slug.
std::string quickConnectTokenDuration(std::string_view planSlug);

}  // namespace tarnwick
