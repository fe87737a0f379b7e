/*
 * Accepts connections on a loopback port the system picks. bind opens and listens synchronously,
 * so the port is known before run starts accepting. The acceptor, the retry timer and the state
 * are touched from the listener's strand: run and stop post their work onto it. Each accepted
 * socket gets its own strand and an HttpSession that shares the BridgeState. A failed accept waits
 * 100 ms before trying again.
 */
#include "bridge/listener.h"

#include "bridge/http_session.h"
#include "core/log.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>

namespace tarnwick::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

Listener::Listener(asio::io_context& io)
    : io_(io), strand_(asio::make_strand(io)), acceptor_(strand_), retry_(strand_) {}

Result<std::shared_ptr<Listener>> Listener::bind(asio::io_context& io) {
    // Uses new because the constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<Listener> listener(new Listener(io));
    boost::system::error_code ec;
    // Port 0 lets the system choose a free port, which local_endpoint then reports.
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    listener->acceptor_.open(endpoint.protocol(), ec);
    if (!ec) listener->acceptor_.bind(endpoint, ec);
    if (!ec) listener->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return errorf("listen on 127.0.0.1: {}", ec.message());
    listener->port_ = listener->acceptor_.local_endpoint().port();
    return listener;
}

void Listener::run(std::shared_ptr<BridgeState> state) {
    // The state is set on the strand before the first accept, so every onAccept sees it.
    asio::post(strand_, [self = shared_from_this(), state = std::move(state)]() mutable {
        self->state_ = std::move(state);
        self->acceptNext();
    });
}

void Listener::acceptNext() {
    // Each connection gets its own strand on the io_context: its handlers never run at the same
    // time, while different connections can.
    acceptor_.async_accept(asio::make_strand(io_), beast::bind_front_handler(&Listener::onAccept, shared_from_this()));
}

void Listener::onAccept(boost::beast::error_code ec, tcp::socket socket) {
    // Cancellation or a closed acceptor after stop ends the loop, and the listener's last pending
    // handler lets go of it.
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
        // Out of descriptors and the like: try again shortly instead of spinning.
        logf("[BRIDGE] Accept failed: {}", ec.message());
        retry_.expires_after(std::chrono::milliseconds(100));
        retry_.async_wait([self = shared_from_this()](boost::system::error_code waitError) {
            if (!waitError && self->acceptor_.is_open()) self->acceptNext();
        });
        return;
    }
    std::make_shared<HttpSession>(std::move(socket), state_)->run();
    // Accepting resumes at once; the new session runs on its own strand.
    acceptNext();
}

void Listener::stop() {
    asio::post(strand_, [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->acceptor_.close(ignored);
        self->retry_.cancel();
    });
}

}  // namespace tarnwick::bridge
