#include "bridge/page_records.h"

namespace tarnwick::bridge {

OrderedJson loginForPage(const LoginResponse& login) {
    OrderedJson out;
    out["user"] = userToJson(login.user);
    return out;
}

OrderedJson tokenForPage(const Token& token) {
    OrderedJson out = toJson(token);
    out.erase("token");
    return out;
}

OrderedJson sessionForPage(const SessionData& session) {
    OrderedJson out = toJson(session);
    out.erase("token");
    return out;
}

OrderedJson stateForPage(AppState state) {
    state.AccessToken.clear();
    OrderedJson out = toJson(state);
    out.erase("accessToken");
    return out;
}

OrderedJson googleLoginForPage(GoogleLoginResult result) {
    result.AccessToken.clear();
    result.RefreshToken.clear();
    OrderedJson out = toJson(result);
    out.erase("accessToken");
    out.erase("refreshToken");
    return out;
}

}  // namespace tarnwick::bridge
