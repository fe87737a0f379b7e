#include "api/auth_service.h"

namespace tarnwick {

std::string AuthService::GetGoogleAuthURL(int port) const {
    return BaseURL() + "/api/v1/auth/google/desktop" + queryString({{"redirect_uri", fmt::format("http://127.0.0.1:{}", port)}});
}

Result<LoginResponse> AuthService::ExchangeGoogleCode(const std::string& code, const std::string& redirectURI) {
    OrderedJson body;
    body["code"] = code;
    body["redirectUri"] = redirectURI;
    auto response = send(ApiCall{"POST", "/api/v1/auth/google/desktop/callback", body, "", false});
    if (!response) return response.error();
    if (response->status != 200) {
        return errorf("google auth failed with status {}: {}", response->status, response->body);
    }
    return decodeLogin(response->body);
}

}  // namespace tarnwick
