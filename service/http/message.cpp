/*
 * Small helpers of Request and Response. header expects a lower-case name, as toRequest stores
 * them, and returns an empty string when it is absent; error builds its body through json and so
 * keeps the JSON content type.
 */
#include "http/message.h"

#include "http/bounded_json.h"

namespace tarnwickd {

std::string Request::header(const std::string& lowerCaseName) const {
    auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

std::optional<Json> Request::jsonBody() const {
    return parseBoundedJson(body);
}

Response Response::json(int status, const Json& body) {
    Response response;
    response.status = status;
    response.body = body.dump();
    return response;
}

Response Response::error(int status, const std::string& code, const std::string& message, const std::string& requestId) {
    return json(status, Json{{"message", message}, {"code", code}, {"requestId", requestId}});
}

}  // namespace tarnwickd
