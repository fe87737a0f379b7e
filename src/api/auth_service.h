#pragma once
// The service API client: the base URL every call uses (moved by the region switch and API failover), the one
// shared HTTP client, the request conventions, and the account and access-token calls.

#include "api/api_records.h"
#include "core/http_client.h"

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

namespace tarnwick {

// One API call as the conventions describe it: bearer token (when the call needs one), JSON both ways, the
// HTTP client's 30-second time-out.
struct ApiCall {
    std::string method = "GET";
    std::string path;                 // begins "/api/v1/"; segments from outside are percent-encoded by the caller
    std::optional<OrderedJson> body;  // serialised with its keys as given
    std::string accessToken;          // empty for sign-in and registration
    bool authenticated = true;        // a call that needs the token fails with "not authenticated" without it
};

class AuthService {
public:
    AuthService(std::string baseURL, std::shared_ptr<HttpClient> http);

    std::string BaseURL() const;
    void SetBaseURL(std::string_view baseURL);
    HttpClient& http() { return *http_; }

    // The response of any status; transport and build errors as the conventions name them.
    Result<HttpResponse> send(const ApiCall& call);

    Result<LoginResponse> Login(const std::string& email, const std::string& password);
    Result<LoginResponse> Register(const std::string& email, const std::string& password);
    Result<std::vector<Token>> GetTokens(const std::string& accessToken);
    Result<Token> CreateToken(const std::string& accessToken, const std::string& proxyID,
                              const std::vector<PortSpec>& ports, int maxPorts, const std::string& duration);
    Status DeleteToken(const std::string& accessToken, std::int64_t tokenID);

private:
    Result<LoginResponse> signIn(const std::string& path, const std::string& email, const std::string& password,
                                 const char* failure, bool acceptCreated);

    mutable std::shared_mutex mu_;
    std::string baseURL_;
    std::shared_ptr<HttpClient> http_;
};

// A path segment or query value with everything but the unreserved characters percent-encoded.
std::string encodePathSegment(std::string_view value);

}  // namespace tarnwick
