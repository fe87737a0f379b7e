/*
 * Reads one text-phase line from a TLS stream, racing the read against a deadline the caller owns.
 */
#include "relay/text_line.h"

#include "relay/first_line.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarnwickd {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<std::optional<std::string>> readTextLine(tarnwick::wire::TlsStream& stream, std::string& input,
                                                         asio::steady_timer& deadline) {
    // Capping the buffer at kMaxTextLine makes the read fail, rather than grow, when no line feed
    // arrives within that many bytes.
    auto buffer = asio::dynamic_buffer(input, kMaxTextLine);
    auto result = co_await (asio::async_read_until(stream, buffer, '\n', asio::as_tuple(asio::use_awaitable)) ||
                            deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
    // Index 1 means the deadline fired first and the read was cancelled.
    if (result.index() == 1) co_return std::nullopt;
    if (auto [ec, n] = std::get<0>(result); ec) co_return std::nullopt;
    co_return takeFirstLine(input);
}

}  // namespace tarnwickd
