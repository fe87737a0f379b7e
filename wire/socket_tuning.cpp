/*
 * Applies the shared socket options; each option's error is ignored, which leaves that setting as
 * it was.
 */
#include "wire/socket_tuning.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tarnwick::wire {

namespace {
// With TCP_NOTSENT_LOWAT the socket counts as writable only while fewer than this many unsent
// bytes sit in the kernel.
constexpr int kSendLowWater = 64 * 1024;
}

void tuneTunnelSocket(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    int lowWater = kSendLowWater;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater);
}

void enableKeepAlive(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(boost::asio::socket_base::keep_alive(true), ignored);
    // Probing starts after 15 idle seconds and repeats every 5 seconds; after 3 unanswered probes
    // the connection fails, about 15 + 3 × 5 = 30 seconds.
    int idle = 15, interval = 5, count = 3;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

void tunePeerSocket(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    socket.non_blocking(true, ignored);
}

}  // namespace tarnwick::wire
