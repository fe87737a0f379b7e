#pragma once
// One HTTP connection to the bridge: every request passes the guard, then gets an interface file, the cookie
// that lets the page in, or is upgraded to the bridge's WebSocket.

#include "bridge/bridge_state.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <optional>

namespace tarnwick::bridge {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<BridgeState> state);
    void run();

private:
    void readRequest();
    void onRead(boost::beast::error_code ec, std::size_t bytes);
    void reply(boost::beast::http::message_generator response, bool keepAlive);

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::shared_ptr<BridgeState> state_;
};

}  // namespace tarnwick::bridge
