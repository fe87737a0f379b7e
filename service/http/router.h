#pragma once
// Routes by method and path pattern. A pattern is a path whose segments are literal or "{name}", which captures
// one percent-decoded segment into Request::params. Routes are grouped by segment count, so the table stays
// cheap with the hundred-odd endpoints of the whole API. A route may carry its own limit on request bodies; the
// server reads it before it reads a body.

#include "http/message.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwickd {

using Handler = std::function<Response(Request&)>;

class Router {
public:
    // `maxBodyBytes`: the most a request body for this route may hold (the server's default when absent).
    void add(std::string method, std::string_view pattern, Handler handler,
             std::optional<std::size_t> maxBodyBytes = std::nullopt);
    // 404 with the error body when no route has the path; 405 when the path exists for other methods. A handler's
    // ClientError is answered with its status and code.
    Response handle(Request& request) const;
    // The body limit of the route for this method and path (`fallback` when it has none or no route matches).
    std::size_t bodyLimit(const std::string& method, std::string_view path, std::size_t fallback) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        Handler handler;
        std::optional<std::size_t> maxBodyBytes;
    };
    struct Match {
        const Route* route = nullptr;  // for the method
        bool pathKnown = false;        // some route has the path
        std::map<std::string, std::string> params;
    };
    Match match(const std::string& method, std::string_view path) const;

    std::map<std::size_t, std::vector<Route>> routes_;
};

std::vector<std::string> splitPath(std::string_view path);
// Query strings also write a blank as "+"; paths do not.
std::string percentDecode(std::string_view text, bool plusIsSpace = false);

}  // namespace tarnwickd
