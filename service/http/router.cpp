/*
 * Matches requests to routes and runs the handler. add splits a pattern into segments and files
 * the route under its segment count. match splits the path the same way and tries only routes of
 * that count, in the order they were added. Literal segments compare with the raw path segment,
 * while "{name}" segments capture the percent-decoded one.
 */
#include "http/router.h"

#include "http/client_error.h"

namespace tarnwickd {

// Empty segments are dropped, so "/a//b/" and "a/b" both give ["a", "b"] and "/" gives none.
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
        // A '%' needs two more characters that are both hex digits; otherwise it is copied as it
        // stands. So "%41" gives "A", while "%4" and "%zz" stay unchanged.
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

void Router::add(std::string method, std::string_view pattern, Handler handler, std::optional<std::size_t> maxBodyBytes) {
    auto segments = splitPath(pattern);
    routes_[segments.size()].push_back(Route{std::move(method), std::move(segments), std::move(handler), maxBodyBytes});
}

Router::Match Router::match(const std::string& method, std::string_view path) const {
    Match found;
    auto segments = splitPath(path);
    auto group = routes_.find(segments.size());
    if (group == routes_.end()) return found;
    for (const auto& route : group->second) {
        std::map<std::string, std::string> params;
        bool same = true;
        for (std::size_t i = 0; i < segments.size() && same; ++i) {
            const auto& expected = route.segments[i];
            // A segment "{}" is too short to capture and counts as a literal.
            if (expected.size() > 2 && expected.front() == '{' && expected.back() == '}') {
                params[expected.substr(1, expected.size() - 2)] = percentDecode(segments[i]);
            } else {
                same = expected == segments[i];
            }
        }
        if (!same) continue;
        // The first route whose segments fit marks the path as known even if its method differs,
        // which handle turns into 405; the first route that fits both path and method wins.
        found.pathKnown = true;
        if (route.method != method) continue;
        found.route = &route;
        found.params = std::move(params);
        return found;
    }
    return found;
}

Response Router::handle(Request& request) const {
    Match found = match(request.method, request.path);
    if (found.route) {
        request.params = std::move(found.params);
        try {
            return found.route->handler(request);
        } catch (const ClientError& e) {
            // Only ClientError is answered here; any other exception leaves handle for its caller.
            return Response::error(e.status(), e.code(), e.what(), request.requestId);
        }
    }
    if (found.pathKnown) return Response::error(405, "METHOD_NOT_ALLOWED", "method not allowed", request.requestId);
    return Response::error(404, "NOT_FOUND", "not found", request.requestId);
}

std::size_t Router::bodyLimit(const std::string& method, std::string_view path, std::size_t fallback) const {
    Match found = match(method, path);
    // Matches on the method too, so a method without a route at this path gets fallback.
    return found.route && found.route->maxBodyBytes ? *found.route->maxBodyBytes : fallback;
}

}  // namespace tarnwickd
