/*
 * Finds ports by trying to bind them. portBindable opens and binds a socket in its own io_context,
 * and the socket closes again on return. Both finders skip ports in taken before trying one. A
 * port found here is known to be bindable only at the moment of the check.
 */
#include "relay/port_allocator.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <openssl/rand.h>

#include <algorithm>

namespace tarnwickd {

namespace asio = boost::asio;

bool portBindable(const std::string& host, const std::string& protocol, int port) {
    asio::io_context io;
    boost::system::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) return false;
    if (protocol == "udp") {
        asio::ip::udp::socket socket(io);
        asio::ip::udp::endpoint endpoint(address, static_cast<unsigned short>(port));
        socket.open(endpoint.protocol(), ec);
        if (!ec) socket.bind(endpoint, ec);
        return !ec;
    }
    asio::ip::tcp::acceptor acceptor(io);
    asio::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    return !ec;
}

int findFreePort(const std::string& host, const std::string& protocol, const std::set<int>& taken) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::uint16_t random = 0;
        RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random);
        // A 16-bit random value modulo 20000 gives 20000..39999; for example 45000 % 20000 = 5000
        // gives port 25000.
        int port = 20000 + random % 20000;
        if (taken.count(port) == 0 && portBindable(host, protocol, port)) return port;
    }
    return 0;
}

int findFreePortFrom(const std::string& host, const std::string& protocol, const std::set<int>& taken, int start) {
    // Ports below 1024 are never tried, so a start of 80 begins at 1024; once past 65535 the
    // result is 0.
    for (int port = std::max(start, 1024); port <= 65535; ++port) {
        if (taken.count(port) == 0 && portBindable(host, protocol, port)) return port;
    }
    return 0;
}

}  // namespace tarnwickd
