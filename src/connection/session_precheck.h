#pragma once
// Before a tunnel opens with a token: is that token's session active on another device of the user? Only a
// positive answer blocks; a query that fails lets the connect go on.

#include "connection/connection_api.h"
#include "connection/localize.h"

#include <map>
#include <string>

namespace tarnwick {

// "SESSION_ALREADY_ACTIVE: " and the localized explanation when another client holds an active session on the
// token's relay and one of its ports.
Status ensureSessionNotActiveOnAnotherDevice(ConnectionApi& api, const std::string& token,
                                             const std::map<std::string, std::string>& clientInfo,
                                             const Localize& localize);

}  // namespace tarnwick
