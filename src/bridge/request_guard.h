#pragma once
// Who may talk to the bridge: only the page that was handed the secret. Every request must name the bridge's own
// address in Host (so a foreign name that resolves to loopback gets nothing), must come from the bridge's own
// origin when it names one (the WebSocket upgrade must name it), and must carry the session cookie; the one
// exception is the first request, which brings the secret in its query and gets the cookie. The cookie holds a
// value of its own, not the secret: browsers send cookies to every port of a host, so a cookie can reach another
// local program. It opens the page's files only; the WebSocket, the one way to App, must also offer the secret as
// a subprotocol, which the page keeps to itself (it reads it from the address's fragment).

#include "bridge/bridge_secret.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::bridge {

// What the guard reads of a request.
struct RequestFacts {
    std::string_view host;
    std::optional<std::string_view> origin;
    std::vector<std::string_view> cookieHeaders;  // every Cookie header, as sent
    std::string_view path;                        // without the query
    std::optional<std::string> secret;            // the "secret" query parameter, decoded
    bool upgrade = false;                         // a WebSocket upgrade
    std::vector<std::string_view> protocolHeaders;  // every Sec-WebSocket-Protocol header, as sent
};

struct Admission {
    enum class Kind { Refused, HandOverCookie, Admitted } kind;
    std::string_view reason;  // for Refused: the short text of the 403
};

// `secret` is the one of the page's address, `session` the cookie's value.
Admission admitRequest(const RequestFacts& request, const BridgeSecret& secret, const BridgeSecret& session, int port);

// The session cookie's name; it names the port because browsers keep cookies per host, not per port.
std::string sessionCookieName(int port);
// The Set-Cookie value of the handover.
std::string sessionCookie(const BridgeSecret& session, int port);

// The subprotocol the bridge speaks (and answers with), and the one that carries the secret.
inline constexpr std::string_view kBridgeProtocol = "tarnwick";
inline constexpr std::string_view kSecretProtocolPrefix = "tarnwick-secret.";

}  // namespace tarnwick::bridge
