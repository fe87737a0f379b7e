/*
 * Holds fault rules and a log of recorded requests under one mutex, and exposes control routes
 * that change them. match finds the first rule whose path, listener and method fit a request and
 * counts down its times; record logs every request outside /_control/. Each control route checks
 * the control token before its body runs.
 */
#include "http/faults.h"

#include "http/client_error.h"

#include <openssl/crypto.h>

namespace tarnwickd {

namespace {
bool pathMatches(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*') return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}
}  // namespace

std::optional<FaultRule> FaultInjector::match(const Request& request) {
    std::lock_guard lock(mu_);
    // Rules are tried in the order they were added, so an earlier rule hides a later one for the
    // same request.
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!pathMatches(it->path, request.path)) continue;
        if (it->listener && *it->listener != request.listener) continue;
        if (it->method && *it->method != request.method) continue;
        FaultRule rule = *it;
        // A rule with times 1 is copied and then erased, so this request still gets it and the
        // next does not; times 0 never counts down.
        if (it->times > 0 && --it->times == 0) rules_.erase(it);
        return rule;
    }
    return std::nullopt;
}

void FaultInjector::record(const Request& request) {
    // Control traffic is not recorded, so reading the log does not change it.
    if (request.path.rfind("/_control/", 0) == 0) return;
    std::lock_guard lock(mu_);
    requests_.push_back({request.method, request.path, request.listener});
}

bool FaultInjector::authorised(const Request& request) const {
    std::string given = request.header("x-control-token");
    // Once the lengths match, the comparison runs in constant time, so its timing does not show
    // how much of a given token is right.
    return given.size() == controlToken_.size() && CRYPTO_memcmp(given.data(), controlToken_.data(), given.size()) == 0;
}

void FaultInjector::addGuarded(Router& router, std::string method, std::string_view path, Handler handler) {
    router.add(std::move(method), path, [this, handler = std::move(handler)](Request& request) -> Response {
        if (!authorised(request)) return Response::error(401, "UNAUTHORIZED", "control token required", request.requestId);
        return handler(request);
    });
}

void FaultInjector::registerControlEndpoints(Router& router) {
    // Wraps a body so it answers 401 before running when the token is missing or wrong, the same
    // check addGuarded applies.
    auto guarded = [this](auto body) {
        return [this, body](Request& request) -> Response {
            if (!authorised(request)) return Response::error(401, "UNAUTHORIZED", "control token required", request.requestId);
            return body(request);
        };
    };
    router.add("POST", "/_control/faults", guarded([this](Request& request) {
        auto json = request.jsonBody();
        if (!json || !json->is_object() || !(*json)["path"].is_string()) {
            return Response::error(400, "INVALID_FAULT", "a fault needs a \"path\"", request.requestId);
        }
        // An absent key gives nothing and the field keeps its default; a present non-integer
        // throws ClientError, answered with 400.
        auto number = [&](const char* key) -> std::optional<int> {
            if (!json->contains(key)) return std::nullopt;
            if (!(*json)[key].is_number_integer()) throw ClientError(400, "INVALID_FAULT", std::string(key) + " must be an integer");
            return (*json)[key].get<int>();
        };
        FaultRule rule;
        rule.path = (*json)["path"].get<std::string>();
        rule.listener = number("listener");
        if (json->contains("method")) {
            if (!(*json)["method"].is_string()) throw ClientError(400, "INVALID_FAULT", "method must be a string");
            rule.method = (*json)["method"].get<std::string>();
        }
        rule.status = number("status").value_or(0);
        rule.delay = std::chrono::milliseconds(number("delayMs").value_or(0));
        if (json->contains("malformed")) {
            if (!(*json)["malformed"].is_boolean()) throw ClientError(400, "INVALID_FAULT", "malformed must be true or false");
            rule.malformedBody = (*json)["malformed"].get<bool>();
        }
        rule.times = number("times").value_or(0);
        // The lock is taken only after the whole body is read, so a refused fault changes nothing;
        // the answer counts every rule now held.
        std::lock_guard lock(mu_);
        rules_.push_back(rule);
        return Response::json(200, Json{{"rules", rules_.size()}});
    }));
    router.add("DELETE", "/_control/faults", guarded([this](Request&) {
        std::lock_guard lock(mu_);
        rules_.clear();
        return Response::json(200, Json::object());
    }));
    router.add("GET", "/_control/requests", guarded([this](Request&) {
        std::lock_guard lock(mu_);
        Json list = Json::array();
        // Recorded requests are listed in the order they arrived.
        for (const auto& r : requests_) list.push_back({{"method", r.method}, {"path", r.path}, {"listener", r.listener}});
        return Response::json(200, Json{{"requests", list}});
    }));
    router.add("DELETE", "/_control/requests", guarded([this](Request&) {
        std::lock_guard lock(mu_);
        requests_.clear();
        return Response::json(200, Json::object());
    }));
}

}  // namespace tarnwickd
