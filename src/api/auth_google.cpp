/*
 * Starts and finishes browser sign-in with Google. GetGoogleAuthURL builds the start page for a
 * loopback port. ExchangeGoogleCode posts the one-time code without a bearer token and decodes the
 * answer as a password sign-in would.
 */
#include "api/auth_service.h"

namespace tarnwick {

std::string AuthService::GetGoogleAuthURL(int port, const std::string& state) const {
    std::map<std::string, std::string> params = {{"redirect_uri", fmt::format("http://127.0.0.1:{}", port)}};
    if (!state.empty()) params["state"] = state;
    return BaseURL() + "/api/v1/auth/google/desktop" + queryString(params);
}

Result<LoginResponse> AuthService::ExchangeGoogleCode(const std::string& code, const std::string& redirectURI,
                                                      const std::string& state) {
    OrderedJson body;
    body["code"] = code;
    body["redirectUri"] = redirectURI;
    if (!state.empty()) body["state"] = state;
    auto response = send(ApiCall{"POST", "/api/v1/auth/google/desktop/callback", body, "", false});
    if (!response) return response.error();
    // Only 200 counts here; even 201 is reported as a failure.
    if (response->status != 200) {
        return errorf("google auth failed with status {}: {}", response->status, response->body);
    }
    return decodeLogin(response->body);
}

}  // namespace tarnwick
