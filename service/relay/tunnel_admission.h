#pragma once
// A connection to a relay's tunnel port until it has signed in: its TLS handshake and its token line, within the
// relay's sign-in time. Only a connection whose token is good for this relay becomes a tunnel, with the buffers a
// tunnel needs; one that never signs in holds its TLS state and a line of text, nothing more.

#include "store/tokens.h"
#include "wire/tunnel_end.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <optional>
#include <string>

namespace tarnwickd {

class Relay;

struct AdmittedTunnel {
    tarnwick::wire::TlsStream stream;
    TokenRecord token;
    std::string input;  // bytes that came after the token line
};

// Answers the token line ("OK", "INVALID_TOKEN" or "TOKEN_EXPIRED"); the connection when it was "OK", else
// nothing (and the connection closes).
boost::asio::awaitable<std::optional<AdmittedTunnel>> admitTunnel(boost::asio::ip::tcp::socket socket,
                                                                  boost::asio::ssl::context& tls, Relay& relay);

}  // namespace tarnwickd
