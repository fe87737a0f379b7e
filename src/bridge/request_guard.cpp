#include "bridge/request_guard.h"

#include <fmt/format.h>

namespace tarnwick::bridge {

namespace {

bool isOwnHost(std::string_view host, int port) {
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
}

bool isOwnOrigin(std::string_view origin, int port) {
    return origin == fmt::format("http://127.0.0.1:{}", port) || origin == fmt::format("http://localhost:{}", port);
}

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether an item of the headers' `separator`-separated lists holds the secret; `candidateOf` picks an item's
// value to compare, or nothing when the item is not one to look at. Every candidate is compared, so the answer's
// time does not depend on where a match sits.
template <typename CandidateOf>
bool anyItemHolds(const std::vector<std::string_view>& headers, char separator, const BridgeSecret& secret,
                  CandidateOf candidateOf) {
    bool found = false;
    for (std::string_view header : headers) {
        while (!header.empty()) {
            std::size_t end = header.find(separator);
            std::string_view item = trimSpaces(header.substr(0, end));
            header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
            if (auto candidate = candidateOf(item)) found = secret.matches(*candidate) || found;
        }
    }
    return found;
}

// Whether any cookie of that name in the headers holds the secret ("a=1; b=2" pairs).
bool carriesSecret(const std::vector<std::string_view>& headers, std::string_view name, const BridgeSecret& secret) {
    return anyItemHolds(headers, ';', secret, [name](std::string_view pair) -> std::optional<std::string_view> {
        std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || trimSpaces(pair.substr(0, equals)) != name) return std::nullopt;
        return trimSpaces(pair.substr(equals + 1));
    });
}

// Whether one of the offered subprotocols ("a, b" lists) carries the secret.
bool offersSecret(const std::vector<std::string_view>& headers, const BridgeSecret& secret) {
    return anyItemHolds(headers, ',', secret, [](std::string_view protocol) -> std::optional<std::string_view> {
        if (!protocol.starts_with(kSecretProtocolPrefix)) return std::nullopt;
        return protocol.substr(kSecretProtocolPrefix.size());
    });
}

}  // namespace

std::string sessionCookieName(int port) { return fmt::format("tarnwick_bridge_{}", port); }

std::string sessionCookie(const BridgeSecret& session, int port) {
    return fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", sessionCookieName(port), session.value());
}

Admission admitRequest(const RequestFacts& request, const BridgeSecret& secret, const BridgeSecret& session,
                       int port) {
    using Kind = Admission::Kind;
    if (!isOwnHost(request.host, port)) return {Kind::Refused, "Forbidden: unknown host\n"};
    if (request.origin ? !isOwnOrigin(*request.origin, port) : request.upgrade) {
        return {Kind::Refused, "Forbidden: foreign origin\n"};
    }
    if (request.secret && request.path == "/" && !request.upgrade) {
        if (!secret.matches(*request.secret)) return {Kind::Refused, "Forbidden: wrong secret\n"};
        return {Kind::HandOverCookie, ""};
    }
    if (!carriesSecret(request.cookieHeaders, sessionCookieName(port), session)) {
        return {Kind::Refused, "Forbidden: no session\n"};
    }
    if (request.upgrade && !offersSecret(request.protocolHeaders, secret)) return {Kind::Refused, "Forbidden: no key\n"};
    return {Kind::Admitted, ""};
}

}  // namespace tarnwick::bridge
