/*
 * Non-blocking TCP connect to a numeric address with a deadline and cancellation. The host is
 * parsed as IPv4, then IPv6, the connect is started, and poll watches the socket together with an
 * eventfd that a stop callback writes to. The socket closes when the function returns, so success
 * means only that the handshake completed.
 */
#include "platform/tcp_connect.h"

#include "platform/linux/unique_fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

Error errnoError(std::string_view what, int error) { return errorf("{}: {}", what, std::strerror(error)); }

}  // namespace

Status tcpConnect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                  std::stop_token stop) {
    sockaddr_storage address{};
    socklen_t length = 0;
    // Both casts view the same sockaddr_storage; length records which form was filled and is what
    // connect gets.
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address); ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
               ::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        return errorf("not a numeric address: {}", host);
    }

    UniqueFd socketFd(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socketFd.get() < 0) return errnoError("socket", errno);
    if (stop.stop_requested()) return makeError("cancelled");
    // An immediate success returns without polling.
    if (::connect(socketFd.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) return {};
    if (errno != EINPROGRESS) return errnoError("connect", errno);

    // The stop request wakes the wait through an eventfd, so cancelling never waits for the time-out.
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) return errnoError("eventfd", errno);
    // onStop is declared after wake, so it is destroyed first and the callback cannot write to a
    // closed eventfd; if stop was already requested, the callback runs here at once.
    std::stop_callback onStop(stop, [fd = wake.get()] {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(fd, &one, sizeof(one));
    });

    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The remaining time is recomputed each pass, so EINTR retries never extend the total
        // wait; the cast truncates, so 0.9 ms left counts as 0 and times out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return makeError("i/o timeout");
        pollfd fds[2] = {{socketFd.get(), POLLOUT, 0}, {wake.get(), POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errnoError("poll", errno);
        // Cancellation is checked before the socket, so a stop wins even when the connect finished
        // in the same poll.
        if (fds[1].revents != 0) return makeError("cancelled");
        if (fds[0].revents == 0) continue;
        int error = 0;
        socklen_t size = sizeof(error);
        // POLLOUT or an error event only says the attempt ended; SO_ERROR tells whether it failed,
        // for example with connection refused.
        if (::getsockopt(socketFd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errnoError("getsockopt", errno);
        if (error != 0) return errnoError("connect", error);
        return {};
    }
}

}  // namespace tarnwick
