/*
 * Carries every API request to the service: a base URL under a reader-writer lock, one shared HTTP
 * client, and helpers that build paths and queries. send turns an ApiCall into an HTTP request
 * with JSON headers and an optional bearer token. fetchJson adds the 200 check, JSON parsing and
 * unwrapping of an envelope. signIn and the token calls build on these, and sign-in answers pass
 * through decodeLogin, which completes the user from the access token.
 */
#include "api/auth_service.h"

#include "core/config/config.h"
#include "core/text.h"

#include <mutex>

namespace tarnwick {

AuthService::AuthService(std::string baseURL, std::shared_ptr<HttpClient> http)
    : baseURL_(trimTrailingSlash(baseURL)), http_(std::move(http)) {}

std::string AuthService::BaseURL() const {
    std::shared_lock lock(mu_);
    return baseURL_;
}

void AuthService::SetBaseURL(std::string_view baseURL) {
    {
        std::unique_lock lock(mu_);
        // Trimming keeps paths, which begin with "/", from producing a double slash.
        baseURL_ = trimTrailingSlash(baseURL);
    }
    // Idle connections are closed after the lock is released; the lock guards only baseURL_.
    http_->closeIdleConnections();
}

std::string encodePathSegment(std::string_view value) { return text::percentEncode(value); }

Result<std::string> idPathSegment(std::string_view id) {
    // Example: "a/b", "." and "" are refused; "abc 1" passes and comes back encoded.
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos) {
        return errorf("invalid id {}", text::quote(id));
    }
    return encodePathSegment(id);
}

std::string queryString(const std::map<std::string, std::string>& params) {
    std::string query;
    // std::map walks keys in sorted order, so {state, redirect_uri} gives
    // "?redirect_uri=...&state=...".
    for (const auto& [key, value] : params) {
        query += query.empty() ? "?" : "&";
        query += text::percentEncode(key) + "=" + text::percentEncode(value);
    }
    return query;
}

Result<HttpResponse> AuthService::send(const ApiCall& call) {
    // Checked before a request is built, so a call without its token never reaches the network.
    if (call.authenticated && call.accessToken.empty()) return makeError("not authenticated");
    HttpRequest request;
    request.method = call.method;
    // A per-call base URL overrides the service's current one for this request only.
    request.url = (call.baseURL.empty() ? BaseURL() : trimTrailingSlash(call.baseURL)) + call.path;
    request.headers.emplace_back("Content-Type", "application/json");
    if (call.authenticated) request.headers.emplace_back("Authorization", "Bearer " + call.accessToken);
    if (call.body) {
        // A failure inside dump becomes an error result instead of an exception leaving send.
        try {
            request.body = call.body->dump();
        } catch (const std::exception& e) {
            return errorf("failed to marshal request: {}", e.what());
        }
    }
    auto response = http_->send(request);
    // The code lets the interface explain an unreachable service in the user's words.
    if (!response) return wrapError("request failed: SERVICE_UNREACHABLE", response.error());
    return response;
}

Result<Json> AuthService::fetchJson(const ApiCall& call, std::string_view failure, Envelope envelope) {
    auto response = send(call);
    if (!response) return response.error();
    if (response->status != 200) return errorf("{} with status {}: {}", failure, response->status, response->body);
    auto json = parseJson(response->body);
    if (!json) return wrapError("failed to decode response", json.error());
    if (envelope == Envelope::None) return json;
    // Example: {"data":{...}} gives the inner object, {"other":1} gives null, and an array is an
    // error.
    if (!json->is_object()) return makeError("failed to decode response: expected an object with \"data\"");
    auto data = json->find("data");
    return data == json->end() ? Json() : *data;
}

Result<LoginResponse> AuthService::signIn(const std::string& path, const std::string& email,
                                          const std::string& password, const char* failure, bool acceptCreated) {
    auto response = send(ApiCall{"POST", path, encodeRecord(SignInRequest{email, password}), "", false});
    if (!response) return response.error();
    // Only registration also accepts 201.
    bool ok = response->status == 200 || (acceptCreated && response->status == 201);
    if (!ok) return errorf("{} with status {}: {}", failure, response->status, response->body);
    return decodeLogin(response->body);
}

Result<LoginResponse> decodeLogin(std::string_view body) {
    auto json = parseJson(body);
    if (!json) return wrapError("failed to decode response", json.error());
    auto login = decodeRecord<LoginResponse>(*json);
    if (!login) return wrapError("failed to decode response", login.error());
    if (auto completed = completeUserFromToken(*login); !completed) return completed.error();
    return login;
}

Result<LoginResponse> AuthService::Login(const std::string& email, const std::string& password) {
    return signIn("/api/v1/auth", email, password, "login failed", false);
}

Result<LoginResponse> AuthService::Register(const std::string& email, const std::string& password) {
    return signIn("/api/v1/user", email, password, "registration failed", true);
}

Result<std::vector<Token>> AuthService::GetTokens(const std::string& accessToken) {
    auto json = fetchJson(ApiCall{"GET", "/api/v1/tokens", std::nullopt, accessToken}, "failed to get tokens");
    if (!json) return json.error();
    // A body that is not an object, such as null or an array, gives an empty list instead of an
    // error.
    if (!json->is_object()) return std::vector<Token>();
    auto list = decodeRecord<TokenList>(*json);
    if (!list) return wrapError("failed to decode response", list.error());
    return std::move(list->Tokens);
}

Result<Token> AuthService::CreateToken(const std::string& accessToken, const std::string& proxyID,
                                       const std::vector<PortSpec>& ports, int maxPorts, const std::string& duration) {
    auto body = encodeRecord(CreateTokenRequest{duration, maxPorts, ports, proxyID});
    auto response = send(ApiCall{"POST", "/api/v1/tokens", body, accessToken});
    if (!response) return response.error();
    // On failure the error is only the readable form of the service's body, without the status.
    if (response->status != 200 && response->status != 201) return makeError(apiErrorMessage(response->body));
    auto json = parseJson(response->body);
    if (!json) return wrapError("failed to decode response", json.error());
    auto token = decodeRecord<Token>(*json);
    if (!token) return wrapError("failed to decode response", token.error());
    return token;
}

Status AuthService::DeleteToken(const std::string& accessToken, std::int64_t tokenID) {
    // The numeric id is encoded too; its digits and '-' pass through unchanged.
    auto response = send(ApiCall{"DELETE", "/api/v1/tokens/" + encodePathSegment(std::to_string(tokenID)),
                                 std::nullopt, accessToken});
    if (!response) return response.error();
    if (response->status != 200) {
        return errorf("failed to delete token with status {}: {}", response->status, response->body);
    }
    return {};
}

}  // namespace tarnwick
