/*
 * Wraps a router so that every vendor request is recorded and logged. get registers each handler
 * behind serve. serve appends the path and query to a shared list, runs the handler, turns any
 * std::exception into a 500 JSON answer and logs the result. finish must come last. It adds GET
 * /_requests and catch-all 404 patterns for GET, HEAD and POST, one to twelve segments deep, which
 * also go through serve.
 */
#include "vendor_routes.h"

#include "log.h"

namespace fakevendor {

using tarnwickd::Request;
using tarnwickd::Response;

namespace {

// The router has no wildcard: a pattern of only captures per depth catches what no vendor route took.
constexpr int kDeepestUnknownPath = 12;

// The path with its query in a stable order, as a test compares it.
std::string requestedPath(const Request& request) {
    std::string text = request.path;
    char separator = '?';
    // The first pair follows '?' and the rest follow '&'; with no query the path comes back alone.
    for (const auto& [name, value] : request.query) {
        text += separator + name + "=" + value;
        separator = '&';
    }
    return text;
}

}  // namespace

VendorRoutes::VendorRoutes(tarnwickd::Router& router) : router_(router) {}

Response VendorRoutes::serve(const tarnwickd::Handler& handler, Request& request) {
    std::string path = requestedPath(request);
    {
        // The request is recorded before its handler runs, so one whose handler throws is still
        // listed.
        std::lock_guard lock(mu_);
        requested_.push_back(path);
    }
    Response response;
    try {
        response = handler(request);
    } catch (const std::exception& e) {
        response = Response::json(500, {{"error", "internal"}, {"message", e.what()}});
    }
    tarnwickd::logf("[FAKEVENDOR] {} {} -> {} ({} bytes)", request.method, path, response.status, response.body.size());
    return response;
}

void VendorRoutes::get(std::string_view pattern, tarnwickd::Handler handler) {
    // The lambda captures this, so this object must outlive the router's use of the route.
    router_.add("GET", pattern, [this, handler = std::move(handler)](Request& request) { return serve(handler, request); });
}

void VendorRoutes::finish() {
    router_.add("GET", "/_requests", [this](Request&) {
        // This route does not go through serve, so reading the list is not itself recorded.
        std::lock_guard lock(mu_);
        return Response::json(200, nlohmann::json(requested_));
    });
    std::string pattern;
    // Paths deeper than twelve segments match none of these patterns.
    for (int depth = 1; depth <= kDeepestUnknownPath; ++depth) {
        pattern += "/{s" + std::to_string(depth) + "}";
        for (const char* method : {"GET", "HEAD", "POST"}) {
            router_.add(method, pattern, [this](Request& request) {
                return serve([](Request&) { return Response::json(404, {{"error", "not_found"}, {"message", "no such path"}}); },
                             request);
            });
        }
    }
}

Response fileAnswer(std::string bytes, std::string contentType) {
    Response response;
    response.body = std::move(bytes);
    response.contentType = std::move(contentType);
    return response;
}

}  // namespace fakevendor
