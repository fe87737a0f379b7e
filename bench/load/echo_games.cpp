#include "echo_games.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>

namespace tarnwick::bench {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

namespace {

awaitable<void> echo(tcp::socket socket) {
    std::array<char, 16384> buffer;
    while (true) {
        // Only the n bytes just read are written back, and the next read waits until all of them
        // are written.
        auto [readError, n] = co_await socket.async_read_some(asio::buffer(buffer), asio::as_tuple(use_awaitable));
        if (readError) co_return;
        auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), n),
                                                                asio::as_tuple(use_awaitable));
        if (writeError) co_return;
    }
}

awaitable<void> serve(std::shared_ptr<tcp::acceptor> acceptor) {
    while (acceptor->is_open()) {
        auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(use_awaitable));
        // Aborted means the acceptor was closed, so the loop ends; any other accept error is
        // skipped and accepting goes on.
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) continue;
        asio::co_spawn(acceptor->get_executor(), echo(std::move(socket)), asio::detached);
    }
}

}  // namespace

EchoGames::EchoGames(asio::io_context& io, int count) {
    for (int i = 0; i < count; ++i) {
        // Port 0 makes the system choose a free port, and local_endpoint reads back the one it
        // chose.
        auto acceptor = std::make_shared<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        ports_.push_back(acceptor->local_endpoint().port());
        asio::co_spawn(io, serve(acceptor), asio::detached);
        acceptors_.push_back(std::move(acceptor));
    }
}

EchoGames::~EchoGames() {
    for (auto& acceptor : acceptors_) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
    }
}

}  // namespace tarnwick::bench
