/*
 * Account operations on App. Email and password sign-in and registration pass through auth_, and
 * on success the returned access token, refresh token and user are stored in state_. Listing and
 * creating tokens first read the stored access token and fail with "not authenticated" when it is
 * empty. Logout disconnects the proxy, clears the stored auth, then cancels the Steam auth ticket.
 * Errors from auth_ are logged and returned unchanged to the caller.
 */
#include "app/app.h"

#include "api/signed_in_calls.h"
#include "core/log.h"
#include "tunnel/proxy_service.h"

namespace tarnwick {

Result<LoginResponse> App::Login(const std::string& email, const std::string& password) {
    logf("[APP] Login attempt for email: {}", email);
    auto response = auth_->Login(email, password);
    if (!response) {
        logf("[APP] Login failed: {}", response.errorText());
        return response;
    }
    logf("[APP] Login successful for user ID: {}, Email: {}", response->user.ID, response->user.Email);
    // Only a successful response reaches this point, so a failed login leaves any previously
    // stored auth as it was.
    state_->SetAuth(response->AccessToken, response->RefreshToken, response->user);
    return response;
}

Result<LoginResponse> App::Register(const std::string& email, const std::string& password) {
    logf("[APP] Register attempt for email: {}", email);
    auto response = auth_->Register(email, password);
    if (!response) {
        logf("[APP] Register failed: {}", response.errorText());
        return response;
    }
    logf("[APP] Register successful for user ID: {}, Email: {}", response->user.ID, response->user.Email);
    state_->SetAuth(response->AccessToken, response->RefreshToken, response->user);
    return response;
}

void App::Logout() {
    logf("[APP] Logout requested");
    // The proxy is disconnected before ClearAuth, so the tunnel is torn down while the tokens are
    // still held.
    proxy_->Disconnect();
    state_->ClearAuth();
    steam_.CancelAuthTicket();
}

Result<std::vector<Token>> App::GetTokens() {
    logf("[APP] GetTokens called");
    std::string access = state_->GetAccessToken();
    // An empty access token is the signed-out case, and no request is sent.
    if (access.empty()) {
        logf("[APP] GetTokens failed: not authenticated");
        return makeError("not authenticated");
    }
    auto tokens = auth_->GetTokens(access);
    if (!tokens) {
        logf("[APP] GetTokens failed: {}", tokens.errorText());
        return tokens;
    }
    logf("[APP] GetTokens returned {} tokens", tokens->size());
    return tokens;
}

Result<Token> App::CreateToken(const std::string& proxyID, const std::vector<PortSpec>& ports, int maxPorts,
                               const std::string& duration) {
    logf("[APP] CreateToken called: proxyId={}, ports={}, maxPorts={}, duration={}", proxyID, ports.size(), maxPorts,
         duration);
    std::string access = state_->GetAccessToken();
    if (access.empty()) {
        logf("[APP] CreateToken failed: not authenticated");
        return makeError("not authenticated");
    }
    // The access token is passed with every field unchanged; ports and maxPorts are not checked
    // here.
    auto token = auth_->CreateToken(access, proxyID, ports, maxPorts, duration);
    if (!token) {
        logf("[APP] CreateToken failed: {}", token.errorText());
        return token;
    }
    logf("[APP] CreateToken successful: token ID={}", token->ID);
    return token;
}

// Unlike the other token calls, this one goes through calls_, reads no access token here and
// writes no log line.
Status App::DeleteToken(std::int64_t tokenID) { return calls_->DeleteToken(tokenID); }

}  // namespace tarnwick
