/*
 * Decides whether a host and port speak HTTP. It connects, sends a minimal GET for "/" and checks
 * whether the first bytes of the reply begin like an HTTP status line.
 */
#include "gamedetect/http_probe.h"

#include "platform/tcp_stream.h"

#include <fmt/format.h>

namespace tarnwick {

bool isHttpServer(const std::string& host, int port, std::chrono::milliseconds timeout) {
    // The deadline is fixed before connecting, so the write and read get only what is left of the
    // timeout after connecting.
    auto deadline = TcpStream::Clock::now() + timeout;
    auto stream = connectTcp(host, port, timeout);
    if (!stream) return false;
    std::string request =
        fmt::format("GET / HTTP/1.1\r\nHost: {}\r\nUser-Agent: PortProbe\r\nConnection: close\r\n\r\n", host);
    if (!(*stream)->writeAll(request, deadline)) return false;
    std::string answer;
    auto read = (*stream)->readExactly(8, answer, deadline);
    if (!read && answer.size() < 4) return false;
    return answer.size() >= 5 && (answer.starts_with("HTTP/") || answer.starts_with("HTTP1"));
}

}  // namespace tarnwick
