#pragma once
// One line of a tunnel's text phase (token, client information, port configuration), read from its TLS stream
// before the deadline. Bytes read past the line stay in `input` for the next line or the first frames.

#include "wire/tunnel_end.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <optional>
#include <string>

namespace tarnwickd {

// The longest line the text phase accepts.
inline constexpr std::size_t kMaxTextLine = 16384;

// The line without its line feed (and a carriage return before it); nothing on the deadline, an error or a line
// longer than kMaxTextLine.
boost::asio::awaitable<std::optional<std::string>> readTextLine(tarnwick::wire::TlsStream& stream, std::string& input,
                                                                boost::asio::steady_timer& deadline);

}  // namespace tarnwickd
