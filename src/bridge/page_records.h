#pragma once
// The records the page receives where the back end's own JSON form would carry a secret. No access token,
// refresh token or relay token value crosses the bridge: the page never needs one (every call that uses a token
// runs in the back end), and a page that never holds one cannot leak it.

#include "api/api_records.h"
#include "api/browser_login.h"
#include "connection/quickconnect_targets.h"
#include "core/storage/records.h"
#include "core/storage/state.h"

namespace tarnwick::bridge {

// Each is the record's description written without its secrets (core/records/record_mapping.h).
// {"user": {...}}: the signed-in user without the tokens.
OrderedJson loginForPage(const LoginResponse& login);
// The token record without "token".
OrderedJson tokenForPage(const Token& token);
// The stored session without "token".
OrderedJson sessionForPage(const SessionData& session);
// The state without "accessToken".
OrderedJson stateForPage(const AppState& state);
// The browser sign-in result without "accessToken" and "refreshToken".
OrderedJson googleLoginForPage(const GoogleLoginResult& result);
// The quick connect result without "token".
OrderedJson quickConnectForPage(const QuickConnectResult& result);

}  // namespace tarnwick::bridge
