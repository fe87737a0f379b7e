#pragma once
// HTTPS on Beast with Asio coroutines: one accept loop per listening address, one coroutine per connection, and
// the handlers on a worker pool so that a slow handler (a password hash, a database write) never holds an I/O
// thread. A request body is read only up to its route's limit (the server's default for routes without one);
// a longer one is answered 413 and ends the connection.

#include "http/faults.h"
#include "http/router.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <string>

namespace tarnwickd {

class HttpsServer {
public:
    HttpsServer(boost::asio::io_context& io, boost::asio::ssl::context& tls, const Router& router,
                boost::asio::thread_pool& workers, FaultInjector* faults, std::size_t maxBodyBytes);

    // Binds and starts accepting; returns the bound port (useful with port 0). Throws on a bind failure.
    unsigned short listen(const std::string& host, unsigned short port, int listenerIndex);

private:
    boost::asio::io_context& io_;
    boost::asio::ssl::context& tls_;
    const Router& router_;
    boost::asio::thread_pool& workers_;
    FaultInjector* faults_;
    std::size_t maxBodyBytes_;
};

}  // namespace tarnwickd
