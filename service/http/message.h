#pragma once
// Requests and responses as the handlers see them, free of the HTTP library.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwickd {

using Json = nlohmann::json;

struct Request {
    std::string method;
    std::string path;  // percent-decoded per segment when matched; the raw target's path here
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    int listener = 0;  // which listening address took the request
    std::string peerAddress;  // the connecting address ("127.0.0.1", "2001:db8::7"); IPv4-mapped IPv6 as IPv4
    std::map<std::string, std::string> params;  // from "{name}" segments of the route
    std::string requestId;

    std::string header(const std::string& lowerCaseName) const;
    std::optional<Json> jsonBody() const;
};

struct Response {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;

    static Response json(int status, const Json& body);
    // The service's error body: {"message", "code", "requestId"}.
    static Response error(int status, const std::string& code, const std::string& message, const std::string& requestId);
};

}  // namespace tarnwickd
