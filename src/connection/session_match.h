#pragma once
// Whether a session the service lists belongs to this very client (a reconnect of ours) or to another device.

#include "api/session_records.h"

#include <map>
#include <string>

namespace tarnwick {

// At least three of name, type, OS and architecture must be set on both sides and equal (a pair with an empty
// side is skipped, a pair that differs means another client); purpose and version must match where both are set.
bool isSameClientSession(const std::map<std::string, std::string>& clientInfo, const APISession& session);

}  // namespace tarnwick
