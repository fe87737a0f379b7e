/*
 * Implements TcpStream over a non-blocking socket. connectTcp parses the numeric address, starts
 * the connect and waits for it with waitReady, then hands the descriptor to LinuxTcpStream, which
 * owns it. Each read or write tries the socket first and polls only when it would block, so the
 * caller's one deadline bounds every wait within a call.
 */
#include "platform/tcp_stream.h"

#include "platform/linux/unique_fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

Error errnoError(std::string_view what, int error) { return errorf("{}: {}", what, std::strerror(error)); }

// Rounds down to whole milliseconds and clamps a passed deadline to 0: 900 µs left gives 0, which
// waitReady treats as timed out.
int millisecondsLeft(TcpStream::Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TcpStream::Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the socket is ready for `events` or the deadline passes.
Status waitReady(int fd, short events, TcpStream::Clock::time_point deadline) {
    while (true) {
        int left = millisecondsLeft(deadline);
        // A zero timeout is never handed to poll; a poll that times out returns 0, and the next
        // pass then finds no time left.
        if (left == 0) return makeError("i/o timeout");
        pollfd pfd{fd, events, 0};
        int ready = ::poll(&pfd, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errnoError("poll", errno);
        // Any event, error or hangup included, counts as ready; the caller's next send or recv
        // reports what went wrong.
        if (ready > 0) return {};
    }
}

class LinuxTcpStream final : public TcpStream {
public:
    explicit LinuxTcpStream(UniqueFd fd) : fd_(std::move(fd)) {}

    Status writeAll(std::string_view bytes, Clock::time_point deadline) override {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL makes a closed peer give EPIPE as an error instead of raising SIGPIPE.
            ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A send that returns 0 falls through to waiting for POLLOUT, like a full buffer.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errnoError("write", errno);
            if (auto ready = waitReady(fd_.get(), POLLOUT, deadline); !ready) return ready;
        }
        return {};
    }

    Status readExactly(std::size_t size, std::string& out, Clock::time_point deadline) override {
        char buffer[4096];
        while (out.size() < size) {
            // Never asks for more than is still missing, so bytes beyond `size` stay in the
            // socket: size 10000 reads 4096, 4096, then 1808.
            std::size_t want = std::min(sizeof buffer, size - out.size());
            ssize_t n = ::recv(fd_.get(), buffer, want, 0);
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // Bytes already appended stay in out, as the interface promises.
            if (n == 0) return makeError("EOF");
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return errnoError("read", errno);
            if (auto ready = waitReady(fd_.get(), POLLIN, deadline); !ready) return ready;
        }
        return {};
    }

private:
    UniqueFd fd_;
};

}  // namespace

Result<std::unique_ptr<TcpStream>> connectTcp(const std::string& host, int port, std::chrono::milliseconds timeout) {
    // Checked before the narrowing casts below, so 70000 cannot wrap to another port.
    if (port < 1 || port > 65535) return makeError("invalid port");
    sockaddr_storage address{};
    socklen_t length = 0;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address); ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
               ::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(sockaddr_in6);
    } else {
        return errorf("not a numeric address: {}", host);
    }
    UniqueFd fd(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return errnoError("socket", errno);
    // The deadline bounds only the connect wait; reads and writes take their own.
    auto deadline = TcpStream::Clock::now() + timeout;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
        if (errno != EINPROGRESS) return errnoError("connect", errno);
        // The Status's error is taken out because this function returns a Result.
        if (auto ready = waitReady(fd.get(), POLLOUT, deadline); !ready) return ready.error();
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errnoError("getsockopt", errno);
        if (error != 0) return errnoError("connect", error);
    }
    // The descriptor moves into the stream, which owns it from here on.
    return std::unique_ptr<TcpStream>(std::make_unique<LinuxTcpStream>(std::move(fd)));
}

}  // namespace tarnwick
