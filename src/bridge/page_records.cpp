/*
 * Gives each secret-bearing record its page form through encodeForPage; the six functions differ
 * only in the record type they take.
 */
#include "bridge/page_records.h"

namespace tarnwick::bridge {

OrderedJson loginForPage(const LoginResponse& login) { return encodeForPage(login); }

OrderedJson tokenForPage(const Token& token) { return encodeForPage(token); }

OrderedJson sessionForPage(const SessionData& session) { return encodeForPage(session); }

OrderedJson stateForPage(const AppState& state) { return encodeForPage(state); }

OrderedJson googleLoginForPage(const GoogleLoginResult& result) { return encodeForPage(result); }

OrderedJson quickConnectForPage(const QuickConnectResult& result) { return encodeForPage(result); }

}  // namespace tarnwick::bridge
