#pragma once
// The service API client: the base URL every call uses (moved by the region switch and API failover), the one
// shared HTTP client, the request conventions, and the account and access-token calls.

#include "api/api_records.h"
#include "core/records/record_mapping.h"
#include "core/http_client.h"

#include <map>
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
    std::string baseURL;              // empty: the service's current base URL
};

// Whether a success body is the record itself or an object holding it under "data".
enum class Envelope { None, Data };

class AuthService {
public:
    AuthService(std::string baseURL, std::shared_ptr<HttpClient> http);

    std::string BaseURL() const;
    void SetBaseURL(std::string_view baseURL);
    HttpClient& http() { return *http_; }

    // The response of any status; transport and build errors as the conventions name them.
    Result<HttpResponse> send(const ApiCall& call);
    // A call whose answer counts only with status 200, as JSON: the body, or for an enveloped answer its "data"
    // (null when missing). Any other status gives "FAILURE with status %d: %s" with the raw body.
    Result<Json> fetchJson(const ApiCall& call, std::string_view failure, Envelope envelope = Envelope::None);

    Result<LoginResponse> Login(const std::string& email, const std::string& password);
    Result<LoginResponse> Register(const std::string& email, const std::string& password);
    Result<std::vector<Token>> GetTokens(const std::string& accessToken);
    Result<Token> CreateToken(const std::string& accessToken, const std::string& proxyID,
                              const std::vector<PortSpec>& ports, int maxPorts, const std::string& duration);
    Status DeleteToken(const std::string& accessToken, std::int64_t tokenID);

    // Browser sign-in: the service's start page for a loopback callback port, and the exchange of its one-time
    // code for the usual sign-in answer. `state` (when not empty) is this sign-in's own value: the start page
    // carries it for the service to pass back on the callback, and the exchange names it, so a service that binds
    // its codes to it refuses a code that another sign-in obtained.
    std::string GetGoogleAuthURL(int port, const std::string& state = "") const;
    Result<LoginResponse> ExchangeGoogleCode(const std::string& code, const std::string& redirectURI,
                                             const std::string& state = "");

private:
    Result<LoginResponse> signIn(const std::string& path, const std::string& email, const std::string& password,
                                 const char* failure, bool acceptCreated);

    mutable std::shared_mutex mu_;
    std::string baseURL_;
    std::shared_ptr<HttpClient> http_;
};

// A sign-in answer, completed from the access token's claims.
Result<LoginResponse> decodeLogin(std::string_view body);

// A path segment or query value with everything but the unreserved characters percent-encoded.
std::string encodePathSegment(std::string_view value);
// An id from outside as one path segment: refused when empty, "." or "..", or holding a "/", else encoded.
Result<std::string> idPathSegment(std::string_view id);
// "?k=v&..." in key order with keys and values encoded; empty for no parameters.
std::string queryString(const std::map<std::string, std::string>& params);

template <class T>
Result<T> fetchRecord(AuthService& service, const ApiCall& call, std::string_view failure,
                      Envelope envelope = Envelope::None) {
    auto json = service.fetchJson(call, failure, envelope);
    if (!json) return json.error();
    auto record = decodeRecord<T>(*json);
    if (!record) return wrapError("failed to decode response", record.error());
    return record;
}

template <class T>
Result<std::vector<T>> fetchRecordList(AuthService& service, const ApiCall& call, std::string_view failure) {
    auto json = service.fetchJson(call, failure);
    if (!json) return json.error();
    auto records = decodeRecordList<T>(*json);
    if (!records) return wrapError("failed to decode response", records.error());
    return records;
}

}  // namespace tarnwick
