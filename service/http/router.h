#pragma once
// Routes by method and path pattern. A pattern is a path whose segments are literal or "{name}", which captures
// one percent-decoded segment into Request::params. Routes are grouped by segment count, so the table stays
// cheap with the hundred-odd endpoints of the whole API.

#include "http/message.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarnwickd {

using Handler = std::function<Response(Request&)>;

class Router {
public:
    void add(std::string method, std::string_view pattern, Handler handler);
    // 404 with the error body when no route has the path; 405 when the path exists for other methods. A handler's
    // ClientError is answered with its status and code.
    Response handle(Request& request) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        Handler handler;
    };
    std::map<std::size_t, std::vector<Route>> routes_;
};

std::vector<std::string> splitPath(std::string_view path);
// Query strings also write a blank as "+"; paths do not.
std::string percentDecode(std::string_view text, bool plusIsSpace = false);

}  // namespace tarnwickd
