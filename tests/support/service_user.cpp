/*
 * Signs a user in to a running tarnwickd through its HTTP API and then sends JSON requests as that
 * user. The constructor registers the account, signs in instead on a 409 answer, and keeps the
 * access token, which call then sends as a bearer header. A copy keeps the same token but builds a
 * new client of its own.
 */
#include "support/service_user.h"

#include "core/curl_http_client.h"

#include <stdexcept>

namespace tarnwick::testing {

ServiceUser::ServiceUser(const Tarnwickd& service, const std::string& email, const std::string& password)
    : api_(service.api()), caFile_(service.caFile()), email_(email), client_(service.client()) {
    Json credentials{{"email", email}, {"password", password}};
    UserAnswer answer = call("POST", "/api/v1/user", credentials);
    // A 409 answer means the account already exists, so the same credentials are used to sign in.
    if (answer.status == 409) answer = call("POST", "/api/v1/auth", credentials);
    // A request that got no answer has status 0, and that status appears in the thrown message.
    if ((answer.status != 200 && answer.status != 201) || !answer.body.contains("accessToken")) {
        throw std::runtime_error("could not sign in " + email + ": " + std::to_string(answer.status));
    }
    accessToken_ = answer.body["accessToken"].get<std::string>();
}

ServiceUser::ServiceUser(const ServiceUser& other)
    : api_(other.api_),
      caFile_(other.caFile_),
      email_(other.email_),
      accessToken_(other.accessToken_),
      client_(makeCurlHttpClient(HttpClientOptions{std::chrono::seconds(10), caFile_})) {}

UserAnswer ServiceUser::call(const std::string& method, const std::string& path, const Json& body) const {
    HttpRequest request;
    request.method = method;
    request.url = api_ + path;
    request.headers = {{"Content-Type", "application/json"}};
    // The token is empty only during construction, so registration and sign-in are sent without
    // this header.
    if (!accessToken_.empty()) request.headers.emplace_back("Authorization", "Bearer " + accessToken_);
    if (!body.is_null()) request.body = body.dump();
    auto response = client_->send(request);
    if (!response) return {};
    auto parsed = parseJson(response->body);
    return UserAnswer{response->status, parsed ? *parsed : Json()};
}

UserAnswer ServiceUser::createToken(const std::vector<std::string>& protocols, const std::string& duration,
                                   const std::string& relay) const {
    Json ports = Json::array();
    for (const auto& protocol : protocols) ports.push_back({{"protocol", protocol}});
    // For example, protocols {"tcp","udp"} give ports [{"protocol":"tcp"},{"protocol":"udp"}] in
    // the request body.
    return call("POST", "/api/v1/tokens", {{"proxyId", relay}, {"ports", ports}, {"duration", duration}});
}

}  // namespace tarnwick::testing
