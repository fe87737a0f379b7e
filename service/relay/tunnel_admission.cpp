/*
 * Turns an accepted socket into a tunnel: the TLS handshake and token line race one timer, the
 * token is checked, the answer is written, and only an OK yields the stream, the token record and
 * the leftover bytes.
 */
#include "relay/tunnel_admission.h"

#include "relay/relay.h"
#include "relay/text_line.h"
#include "wire/socket_tuning.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cstring>

namespace tarnwickd {

namespace asio = boost::asio;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<std::optional<AdmittedTunnel>> admitTunnel(asio::ip::tcp::socket socket, asio::ssl::context& tls,
                                                           Relay& relay) {
    auto executor = socket.get_executor();
    tarnwick::wire::TlsStream stream(std::move(socket), tls);
    // One deadline for the handshake and the token line together.
    asio::steady_timer deadline(executor, relay.config().authTimeout);
    auto handshake = co_await (stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(use_awaitable)) ||
                               deadline.async_wait(asio::as_tuple(use_awaitable)));
    // Index 1 means the timer won; otherwise the handshake's error decides. The timer keeps its
    // expiry, so the line read below gets only the time left.
    if (handshake.index() == 1 || std::get<0>(std::get<0>(handshake))) co_return std::nullopt;
    tarnwick::wire::tuneTunnelSocket(stream.next_layer());

    std::string input;
    auto line = co_await readTextLine(stream, input, deadline);
    if (!line) co_return std::nullopt;
    auto record = relay.tokens().findByToken(*line);
    // A token for another relay reads as invalid; a token has expired once expiresAt is reached.
    const char* answer = !record || record->relayId != relay.config().id ? "INVALID_TOKEN\n"
                         : record->expiresAt <= unixNow()               ? "TOKEN_EXPIRED\n"
                                                                         : "OK\n";
    std::size_t answerSize = std::strlen(answer);
    // With the bareAnswers fault set, a refusal is sent without its line feed.
    if (relay.faults().bareAnswers && std::string_view(answer) != "OK\n") --answerSize;
    auto [written, n] = co_await asio::async_write(stream, asio::buffer(answer, answerSize), asio::as_tuple(use_awaitable));
    // A refusal returns nothing even after a good write; destroying the stream closes the
    // connection.
    if (written || std::string_view(answer) != "OK\n") co_return std::nullopt;
    co_return AdmittedTunnel{std::move(stream), std::move(*record), std::move(input)};
}

}  // namespace tarnwickd
