#pragma once
// What quick connect exposes and where it ends up: local targets, their binding to public ports of a token, the
// addresses friends join, and the result the interface shows.

#include "core/records/record_mapping.h"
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

// The game a quick connect exposes: its id and the name the interface shows for it.
struct QuickConnectSubject {
    std::string gameID;
    std::string gameName;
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

    static constexpr std::string_view kRecordName = "QuickConnectAddress";
};
template <class Map>
void mapRecord(Map& m, QuickConnectAddress& r) {
    m.text("label", r.Label);
    m.text("protocol", r.Protocol);
    m.text("address", r.Address);
    m.text("host", r.Host);
    m.integer("port", r.Port);
    m.integer("clientPort", r.ClientPort);
}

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
    std::string GameID;
    std::string GameName;

    static constexpr std::string_view kRecordName = "QuickConnectResult";
};
// The token value is a secret: output others may read is written without it (encodeForPage).
template <class Map>
void mapRecord(Map& m, QuickConnectResult& r) {
    m.flag("success", r.Success);
    m.text("proxyId", r.ProxyID);
    m.text("proxyName", r.ProxyName);
    m.text("proxyIp", r.ProxyIP);
    m.integer("proxyPort", r.ProxyPort);
    m.text("proxyCountry", r.ProxyCountry, Omit::WhenEmpty);
    m.integer("serverPort", r.ServerPort);
    m.integer("minecraftPort", r.GamePort);
    m.text("externalAddress", r.ExternalAddress);
    m.list("externalAddresses", r.ExternalAddresses, Omit::WhenEmpty);
    m.integer("tokenId", r.TokenID);
    m.secret("token", r.Token);
    m.text("expiresAt", r.ExpiresAt, Omit::WhenEmpty);
    m.flag("usedExistingToken", r.UsedExistingToken);
    m.flag("voiceChatRestartRequired", r.VoiceChatRestartRequired, Omit::WhenEmpty);
    m.text("voiceChatConfigError", r.VoiceChatConfigError, Omit::WhenEmpty);
    m.text("gameId", r.GameID, Omit::WhenEmpty);
    m.text("gameName", r.GameName, Omit::WhenEmpty);
}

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
