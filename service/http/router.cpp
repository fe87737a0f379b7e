#include "http/router.h"

#include "http/client_error.h"

namespace tarnwickd {

std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) segments.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plusIsSpace && text[i] == '+') ? ' ' : text[i];
    }
    return out;
}

void Router::add(std::string method, std::string_view pattern, Handler handler) {
    auto segments = splitPath(pattern);
    routes_[segments.size()].push_back(Route{std::move(method), std::move(segments), std::move(handler)});
}

Response Router::handle(Request& request) const {
    auto segments = splitPath(request.path);
    auto group = routes_.find(segments.size());
    bool pathKnown = false;
    if (group != routes_.end()) {
        for (const auto& route : group->second) {
            std::map<std::string, std::string> params;
            bool match = true;
            for (std::size_t i = 0; i < segments.size() && match; ++i) {
                const auto& expected = route.segments[i];
                if (expected.size() > 2 && expected.front() == '{' && expected.back() == '}') {
                    params[expected.substr(1, expected.size() - 2)] = percentDecode(segments[i]);
                } else {
                    match = expected == segments[i];
                }
            }
            if (!match) continue;
            pathKnown = true;
            if (route.method != request.method) continue;
            request.params = std::move(params);
            try {
                return route.handler(request);
            } catch (const ClientError& e) {
                return Response::error(e.status(), e.code(), e.what(), request.requestId);
            }
        }
    }
    if (pathKnown) return Response::error(405, "METHOD_NOT_ALLOWED", "method not allowed", request.requestId);
    return Response::error(404, "NOT_FOUND", "not found", request.requestId);
}

}  // namespace tarnwickd
