/*
 * Runs the fixed-reply TCP server on one background thread. The constructor binds a loopback
 * listener to a port the kernel chooses, then starts serve. serve polls the listener and all open
 * connections until the destructor sets stop_ and joins the thread.
 */
#include "support/answering_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace tarnwick::testing {

AnsweringServer::AnsweringServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The value-initialised address has port zero, which lets the kernel pick a free port;
    // getsockname reads that port back below.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
        ::close(fd_);
        throw std::runtime_error("answering server: bind failed");
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

AnsweringServer::~AnsweringServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

// One thread polls the listener and every connection; none of them is ever written to but once.
void AnsweringServer::serve() {
    struct Connection {
        int fd;
        bool answered;
    };
    std::vector<Connection> connections;
    char buffer[4096];
    while (!stop_) {
        std::vector<pollfd> polled{{fd_, POLLIN, 0}};
        for (const auto& c : connections) polled.push_back({c.fd, POLLIN, 0});
        // The 50 ms poll time-out bounds how long the destructor's join waits after stop_ is set.
        if (::poll(polled.data(), polled.size(), 50) <= 0) continue;
        if (polled[0].revents & POLLIN) {
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) connections.push_back({client, false});
        }
        // polled[i] matches connections[i - 1] because a connection accepted in this pass is
        // appended after the entries polled. Closed connections are only marked -1 here and erased
        // after the loop, which keeps this pairing intact.
        for (std::size_t i = 1; i < polled.size(); ++i) {
            if (!polled[i].revents) continue;
            Connection& c = connections[i - 1];
            ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            // A zero or failed read, which also follows POLLHUP or POLLERR, means the peer is
            // gone.
            if (n <= 0) {
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            if (!c.answered) {
                c.answered = true;
                (void)!::send(c.fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
    }
    for (const auto& c : connections) ::close(c.fd);
}

}  // namespace tarnwick::testing
