/*
 * Sends raw requests to a running tarnwickd through the service's own HTTP client and returns the
 * status, body and headers unaltered. postJson and demoAccessToken are built on apiCall.
 */
#include "support/api_call.h"

#include <stdexcept>

namespace tarnwick::testing {

std::string ApiAnswer::code() const {
    auto parsed = parseJson(body);
    // Anything other than a JSON object with a string "code" yields an empty string, including
    // empty or unparseable bodies.
    if (!parsed || !parsed->is_object() || !(*parsed)["code"].is_string()) return "";
    return (*parsed)["code"].get<std::string>();
}

// Reuses HttpResponse's header lookup by building a temporary response from the stored fields.
std::string ApiAnswer::header(std::string_view name) const { return HttpResponse{status, headers, body}.header(name); }

ApiAnswer apiCall(const Tarnwickd& service, const std::string& method, const std::string& path, const std::string& body,
                  HttpHeaders headers) {
    HttpRequest request;
    request.method = method;
    request.url = service.api() + path;
    request.headers = std::move(headers);
    request.body = body;
    auto response = service.client()->send(request);
    // A transport failure is reported as status 0, with the client's error text in the body and no
    // headers.
    if (!response) return ApiAnswer{0, response.errorText(), {}};
    return ApiAnswer{response->status, response->body, response->headers};
}

ApiAnswer postJson(const Tarnwickd& service, const std::string& path, const std::string& body,
                   const std::string& accessToken) {
    HttpHeaders headers = {{"Content-Type", "application/json"}};
    if (!accessToken.empty()) headers.emplace_back("Authorization", "Bearer " + accessToken);
    return apiCall(service, "POST", path, body, std::move(headers));
}

std::string demoAccessToken(const Tarnwickd& service) {
    // The credentials come from the demoUser object in the service's ready data; the sign-in
    // request carries no bearer header.
    Json credentials{{"email", service.ready()["demoUser"]["email"]}, {"password", service.ready()["demoUser"]["password"]}};
    ApiAnswer answer = postJson(service, "/api/v1/auth", credentials.dump());
    auto parsed = parseJson(answer.body);
    // Throws, quoting the status and body, unless the answer is 200 with a string accessToken.
    if (answer.status != 200 || !parsed || !(*parsed)["accessToken"].is_string()) {
        throw std::runtime_error("the demo user could not sign in: " + std::to_string(answer.status) + " " + answer.body);
    }
    return (*parsed)["accessToken"].get<std::string>();
}

}  // namespace tarnwick::testing
