#pragma once
// Accepts the bridge's connections on 127.0.0.1 at a port the system picks; each gets its own strand and an
// HTTP session.

#include "bridge/bridge_state.h"
#include "core/result.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>

#include <memory>

namespace tarnwick::bridge {

class Listener : public std::enable_shared_from_this<Listener> {
public:
    static Result<std::shared_ptr<Listener>> bind(boost::asio::io_context& io);

    int port() const { return port_; }
    void run(std::shared_ptr<BridgeState> state);
    void stop();

private:
    explicit Listener(boost::asio::io_context& io);
    void acceptNext();
    void onAccept(boost::beast::error_code ec, boost::asio::ip::tcp::socket socket);

    boost::asio::io_context& io_;
    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    std::shared_ptr<BridgeState> state_;
    int port_ = 0;
};

}  // namespace tarnwick::bridge
