#include "http/message.h"

namespace tarnwickd {

std::string Request::header(const std::string& lowerCaseName) const {
    auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

std::optional<Json> Request::jsonBody() const {
    auto parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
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
