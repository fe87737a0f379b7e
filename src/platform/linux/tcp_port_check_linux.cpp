#include "platform/linux/unique_fd.h"
#include "platform/tcp_port_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {

Status tryListenOnLoopback(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return errorf("socket: {}", std::strerror(errno));
    // No SO_REUSEADDR: a port another program listens on must fail here as it would for the server.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 1) != 0) {
        return errorf("listen tcp 127.0.0.1:{}: {}", port, std::strerror(errno));
    }
    return {};
}

}  // namespace tarnwick
