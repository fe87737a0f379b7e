#pragma once
// Which of the user's access tokens quick connect may use again, and which it must give back because their relay
// is no longer online.

#include "api/api_records.h"
#include "api/plan_records.h"
#include "api/relay_records.h"
#include "connection/quickconnect_targets.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The empty relay id and "random" leave the relay to quick connect.
bool isAutomaticRelay(const std::string& proxyID);
const APIProxyInfo* findRelay(const std::vector<APIProxyInfo>& relays, const std::string& id);
bool relayOnline(const std::vector<APIProxyInfo>& relays, const std::string& id);

// The first active token on the requested relay with a port of `protocol`, not reserved by a cloud server, whose
// relay the catalogue lists with a status other than "online".
std::optional<Token> findStaleQuickConnectToken(const std::vector<Token>& tokens, const std::vector<APIProxyInfo>& relays,
                                                const std::string& proxyID, const std::string& protocol);

struct TokenReuse {
    std::optional<Token> token;
    std::vector<QuickConnectBoundTarget> bound;
    bool reservedSkipped = false;  // a token would have fitted but a cloud server holds it
};
// The first active token on the requested relay, with that relay online, to whose ports the targets can be bound:
// for a single target its first port of the target's protocol, else every target to a port of its own. A port
// meant for another local address ("clientAddress") is not taken, and a token meant for the first target's address
// is preferred.
TokenReuse findReusableQuickConnectToken(const std::vector<Token>& tokens, const std::vector<APIProxyInfo>& relays,
                                         const std::string& proxyID, const std::vector<QuickConnectTarget>& targets,
                                         bool single);

// The plan's slug, else the user plan's snapshot slug, else "free".
std::string quickConnectPlanSlug(const GetUserPlanResponse& plan);

}  // namespace tarnwick
