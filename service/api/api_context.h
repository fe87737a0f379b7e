#pragma once
// What every endpoint family of the API shares: the stores, the token signer, the relays, and how answers spell
// integers and token keys.

#include "api/sign_in_throttle.h"
#include "http/message.h"
#include "relay/relay.h"
#include "store/jwt.h"
#include "store/plans.h"
#include "store/sessions.h"
#include "store/tokens.h"
#include "store/users.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwickd {

// The service's integers may arrive as numbers or numeric strings and its token records in camel or snake case;
// clients must read both, so the counterpart can answer either way (switched by the control surface).
struct AnswerStyle {
    std::atomic<bool> integersAsStrings{false};
    std::atomic<bool> snakeCaseTokens{false};

    Json integer(std::int64_t value) const {
        return integersAsStrings ? Json(std::to_string(value)) : Json(value);
    }
};

struct ApiContext {
    UserStore& users;
    TokenStore& tokens;
    SessionStore& sessions;
    PlanStore& plans;
    JwtSigner& jwt;
    std::vector<Relay*> relays;
    AnswerStyle& style;
    std::string certificateSha256;  // of the relays' certificate, for clients that pin it
    SignInThrottle& signIns;

    Relay* findRelay(const std::string& id) const;
};

std::optional<UserRecord> bearerUser(const Request& request, ApiContext& ctx);
Response unauthorized(const Request& request);
std::string rfc3339(std::int64_t unixSeconds);
std::string relayName(const RelayConfig& relay);
// The relay's public address (where its public ports are opened).
std::string publicHost(const RelayConfig& relay);

}  // namespace tarnwickd
